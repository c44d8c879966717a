#include "keysim/transport/KeyTransport.h"

#include <cctype>
#include <cstdio>

namespace keysim {
namespace {

struct NamedTransport {
  TransportKind kind;
  const char* name;
};

constexpr NamedTransport kTransports[] = {
    {TransportKind::HidFeature, "hid"},
    {TransportKind::HidReport, "hid-report"},
    {TransportKind::Disk, "disk"},
    {TransportKind::CdRom, "cdrom"},
};

std::string PathPart(const std::string& text) {
  std::string out;
  for (char c : text) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '_');
  return out;
}

}  // namespace

bool TransportFromName(std::string_view name, TransportKind* kind) {
  for (const auto& entry : kTransports) {
    if (name == entry.name) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

const char* TransportName(TransportKind kind) {
  for (const auto& entry : kTransports)
    if (entry.kind == kind) return entry.name;
  return "?";
}

device::InterfaceClass InterfaceClassOf(TransportKind kind) {
  switch (kind) {
    case TransportKind::Disk: return device::InterfaceClass::Disk;
    case TransportKind::CdRom: return device::InterfaceClass::CdRom;
    default: return device::InterfaceClass::Hid;
  }
}

std::string DevicePath(const TransportSettings& settings, const std::string& instance) {
  char head[64];
  switch (settings.kind) {
    case TransportKind::HidFeature:
    case TransportKind::HidReport:
      std::snprintf(head, sizeof head, "\\\\?\\hid#vid_%04x&pid_%04x#", settings.vendorId, settings.productId);
      return head + instance + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    case TransportKind::Disk:
      return "\\\\?\\usbstor#disk&ven_" + PathPart(settings.vendorName) + "&prod_cobaltrix_key&rev_1.00#" + instance +
             "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    case TransportKind::CdRom:
      return "\\\\?\\usbstor#cdrom&ven_" + PathPart(settings.vendorName) + "&prod_cobaltrix_key&rev_1.00#" + instance +
             "#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
  }
  return {};
}

}  // namespace keysim
