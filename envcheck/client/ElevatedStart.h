// Starting another program as the repairs do: elevated through the "runas"
// verb, then waited for without a time limit, since the user may take as
// long as he likes over the elevation prompt.
#pragma once

namespace envcheck {

// False when the program could not be started (the elevation refused among
// the reasons); true once it has started and ended. Its exit code is not
// looked at. directory may be null.
bool StartElevatedAndWait(const char* program, const char* parameters, const char* directory);

}  // namespace envcheck
