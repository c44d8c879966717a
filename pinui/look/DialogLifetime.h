// When a PIN dialog's state may go. LockKey dispatches window messages while
// it waits for the key, so a message that ends the dialog (or presses OK
// again) can run inside the dialog's own submission, which then goes on
// with the state. The state is freed by whichever comes last: the end of
// the dialog or the last of its work on the stack.
#pragma once

namespace pinui {

class DialogLifetime {
 public:
  // Work that may dispatch messages begins (a submission, the key queries
  // of the dialog's setup).
  void BeginWork() { ++workOnStack_; }
  // That work is over; true when the caller must now free the state (the
  // dialog ended meanwhile and no other work is on the stack).
  [[nodiscard]] bool EndWork() {
    --workOnStack_;
    return workOnStack_ == 0 && ended_;
  }

  // A submission begins; false while one runs (a second OK is dropped).
  [[nodiscard]] bool BeginSubmission() {
    if (submitting_) return false;
    submitting_ = true;
    BeginWork();
    return true;
  }
  // As EndWork, for the submission.
  [[nodiscard]] bool EndSubmission() {
    submitting_ = false;
    return EndWork();
  }
  bool submitting() const { return submitting_; }

  // The dialog ends; false when it had ended already (nothing to do twice).
  [[nodiscard]] bool End() {
    if (ended_) return false;
    ended_ = true;
    return true;
  }
  bool ended() const { return ended_; }
  // Nothing of the dialog on the stack: an ending dialog frees its state at
  // once.
  bool idle() const { return workOnStack_ == 0; }

 private:
  int workOnStack_ = 0;
  bool submitting_ = false;
  bool ended_ = false;
};

// Work of the dialog on the stack for the scope's life; frees the state
// (which has a `lifetime` member) when it was the last and the dialog has
// ended meanwhile. Nothing may use the state after the scope.
template <typename State>
class DialogWorkScope {
 public:
  explicit DialogWorkScope(State* state) : state_(state) { state_->lifetime.BeginWork(); }
  ~DialogWorkScope() {
    if (state_->lifetime.EndWork()) delete state_;
  }
  DialogWorkScope(const DialogWorkScope&) = delete;
  DialogWorkScope& operator=(const DialogWorkScope&) = delete;

 private:
  State* state_;
};

}  // namespace pinui
