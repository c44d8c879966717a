// Base64 of 64 KiB against OpenSSL's EVP block encoder and decoder.
// Prints "bench NAME VALUE us" and "ratio NAME VALUE" (ours / OpenSSL's).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/MedianRun.h"
#include "certsign/der/Base64.h"

namespace {

constexpr std::size_t kLength = 64 * 1024;

std::vector<unsigned char> Data() {
  std::vector<unsigned char> data(kLength);
  for (std::size_t i = 0; i < kLength; ++i) data[i] = static_cast<unsigned char>(i * 131 + 17);
  return data;
}

void base64_encode_64k(benchmark::State& state) {
  const auto data = Data();
  std::vector<char> text(der::Base64EncodedCapacity(kLength));
  std::size_t length = 0;
  for (auto _ : state) {
    der::Base64Encode(data.data(), data.size(), text.data(), text.size(), &length);
    benchmark::DoNotOptimize(text.data());
  }
}

void base64_encode_64k_openssl(benchmark::State& state) {
  const auto data = Data();
  std::vector<unsigned char> text(der::Base64EncodedCapacity(kLength));
  for (auto _ : state) {
    EVP_EncodeBlock(text.data(), data.data(), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(text.data());
  }
}

std::vector<char> Text() {
  const auto data = Data();
  std::vector<char> text(der::Base64EncodedCapacity(kLength));
  std::size_t length = 0;
  der::Base64Encode(data.data(), data.size(), text.data(), text.size(), &length);
  text.resize(length);
  return text;
}

void base64_decode_64k(benchmark::State& state) {
  const auto text = Text();
  std::vector<unsigned char> out(der::Base64DecodedCapacity(text.size()));
  std::size_t length = 0;
  for (auto _ : state) {
    der::Base64Decode(text.data(), text.size(), out.data(), out.size(), &length);
    benchmark::DoNotOptimize(out.data());
  }
}

void base64_decode_64k_openssl(benchmark::State& state) {
  const auto text = Text();
  std::vector<unsigned char> out(der::Base64DecodedCapacity(text.size()));
  for (auto _ : state) {
    EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(base64_encode_64k)->Unit(benchmark::kMicrosecond);
BENCHMARK(base64_encode_64k_openssl)->Unit(benchmark::kMicrosecond);
BENCHMARK(base64_decode_64k)->Unit(benchmark::kMicrosecond);
BENCHMARK(base64_decode_64k_openssl)->Unit(benchmark::kMicrosecond);

constexpr const char* kFigures[] = {"base64_encode_64k", "base64_decode_64k"};

}  // namespace

int main(int argc, char** argv) {
  bench::InitializeForMedians(argc, argv);
  bench::MedianCollector collector;
  bench::RunForMedians(&collector);
  int missing = 0;
  for (const char* figure : kFigures) {
    const std::string reference = std::string(figure) + "_openssl";
    if (!collector.medians.count(figure) || !collector.medians.count(reference)) {
      ++missing;
      continue;
    }
    std::printf("bench %s %.3f us\n", figure, collector.medians[figure]);
    std::printf("bench %s %.3f us\n", reference.c_str(), collector.medians[reference]);
    std::printf("ratio %s %.2f\n", figure, collector.medians[figure] / collector.medians[reference]);
  }
  benchmark::Shutdown();
  return missing == 0 ? 0 : 1;
}
