// The bank's browser add-on as Firefox knows it: the package is installed
// as <profile>\extensions\<addonId>.xpi.
#pragma once

namespace foxregtool {

inline constexpr char addonId[] = "signbridge-addon@qjbank.cn";

}  // namespace foxregtool
