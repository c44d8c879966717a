// keysimd's two channels: the device channel mirrors the DeviceApi calls
// for one client, the control channel runs scenarios on a bench. Each
// turns one request line (as words) into one reply line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "keysim/bench/Bench.h"
#include "keysim/bench/DevicePort.h"

namespace keysim::daemon {

class DeviceChannel {
 public:
  explicit DeviceChannel(Bench& bench) : port_(bench) {}
  std::string Handle(const std::vector<std::string>& words);

 private:
  DevicePort port_;
};

class ControlChannel {
 public:
  ControlChannel(Bench& bench, std::function<void()> shutdown, std::function<bool(std::string*)> save)
      : bench_(bench), shutdown_(std::move(shutdown)), save_(std::move(save)) {}
  // *extra receives the lines that follow a counted reply.
  std::string Handle(const std::vector<std::string>& words, std::vector<std::string>* extra);

 private:
  std::string Blob(const std::vector<std::string>& words, std::vector<std::string>* extra);
  std::string Timing(const std::vector<std::string>& words);

  Bench& bench_;
  std::function<void()> shutdown_;
  std::function<bool(std::string*)> save_;
};

}  // namespace keysim::daemon
