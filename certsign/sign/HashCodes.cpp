#include "certsign/sign/HashCodes.h"

namespace certsign {
namespace {

constexpr HashChoice kChoices[] = {
    {257, 0x8004, "020101310b300906052b0e03021a0500", "300706052b0e03021a", false},
    {258, 0x8003, "020101310e300c06082a864886f70d02050500", "300a06082a864886f70d0205", false},
    {259, kCspHashSm3, "020101310e300c06082a811ccf550183110500", "300a06082a811ccf55018311", true},
    {261, 0x800C, "020101310f300d06096086480165030402010500", "300b0609608648016503040201", false},
};

}  // namespace

const HashChoice* FindHashChoice(int code) {
  for (const HashChoice& choice : kChoices)
    if (choice.code == code) return &choice;
  return nullptr;
}

}  // namespace certsign
