#include "envcheck/stores/CaCertificates.h"

// Generated when the tree is configured, from fingerprint-checked files.
#include "envcheck/CaCertificateTexts.inc"

namespace envcheck {

const CaCertificate kCaCertificates[kCaCertificateCount] = {
    {kCaCertificate1Text, "CA"},
    {kCaCertificate2Text, "CA"},
    {kCaCertificate3Text, "ROOT"},
};

const bool kCaCertificate2IsStandIn = kCaCertificate2StandIn;

}  // namespace envcheck
