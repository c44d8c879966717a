// RsaPublicEncrypt of a full-length block (no padding, so the output is
// fixed) under keys generated once with the openssl tool; the expected cipher
// texts are its raw public-key operation on the same block. Runs in both
// trees, so the Windows build's big-number code is checked under Wine too.
#include "keydevice/crypto/CryptoResult.h"
#include "keydevice/crypto/RsaPublicEncrypt.h"

#include "HexBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RsaVector {
  unsigned bits;
  const char* modulus;
  const char* cipher;
};

// The block is 00 followed by bytes (89 * i + 7) mod 256.
std::vector<unsigned char> Block(unsigned bits) {
  std::vector<unsigned char> block(bits / 8);
  for (std::size_t i = 1; i < block.size(); ++i) block[i] = static_cast<unsigned char>((89 * (i - 1) + 7) % 256);
  return block;
}

const RsaVector kVectors[] = {
    {1024,
    "DBECD2E25EDC5B40E21D2CA4C689238A06E2A72AA324440ECB05A2B2FAF6B198"
    "AA6E18AA86700FD5F1DF2708EB4BAFD291356B1AAE78FC0A03374FEB58A5F38D"
    "F4ED5F97B0C4E75A48E8493DDDBA09152FE95812CE7B9D8FC5B64634FB51DF71"
    "87E83E0445D8D68EAB05F525732BAA07DF3527BCA55E1B0F5001D69F405403F1",
    "3304D4953250AE79E52D3C86169BCECD2ADFB5C8661E3C15CAD644FE7EA77A8E"
    "CACD6457173DFF435CE56626EECBD5F3CA8C48E33146FF5B077F6B844B19E8A1"
    "B821F23A899EF0EB325498D8DB48F6A62E165E95074073D75F0F5B1EDA144ED5"
    "3F3B8A6A5D77186037D029555A6EE49A03DFCF82D029354ABEB53761685BBB9C"},
    {2048,
    "B9EB9512546313AA04C4DE5EF6016BAF0E52C66A6E3899C569D90B75259A24AB"
    "15C67E85B5940CF3DC9575667027C964431A1F0C15167612683E7FE6C65E8AD2"
    "8FB86BA63FFE56598E282F298D0882359D22DCB08C32D0D2F9E3D665ADFF6F7F"
    "BA12BF750A40AE0DB0643534179F5A2964363B9475D13BA9385A3AB0859ABFC0"
    "72B92F42BFE27E5875152439B603107FA0B8DEBFF753795139B15E3CB1F69BCB"
    "EE10D313A95CC6A5004C5FA1DB600DB8F2C2F202F259AB524AA869367960B31D"
    "CD854E97B5EA80B396104C7757090AB5C28FDA9F59F7411F082E6E7146E3D953"
    "4365F4F4057A7492A574E95BBF7B594F806B1A26598ED8AF3CCA933BA5E86D07",
    "8C23E252D4C7B9A50903B0BE5B2778DA8DAC873A48577A5A64C8D623CE690530"
    "C0F07D36715C985497EDF46C97431E2B928DAA70C5EFF73FB39E587D05C7B067"
    "78A0366A7FFF0B79389CA0638A4AAB73D1761CBDD4F93C8DAFB6B7D4D7E7E9B8"
    "3F3D50CBD745D26586FF7790243390855C98D0763067165A23AD77D377FD8999"
    "E6020C229819FE0B52EFB23E554569F599CA5CC5FEC1AA5980D5794E3E537739"
    "A7057F67751A78A25B786705903D9C2F80EAF0C2C03832D5B4E8120B3EBB3CB5"
    "C15906DB3EC5878D9DDF49F7844B5EC50B19D7E56DC1AA82171A1C8B7626EDF8"
    "2EF7291F556092FD83FA07A68BF4B08408F19C5680C0C8C58426FF7FF41A3741"},
};

void PrintTo(const RsaVector& v, std::ostream* os) { *os << v.bits << "_bits"; }

class RsaKnownAnswer : public ::testing::TestWithParam<RsaVector> {};

TEST_P(RsaKnownAnswer, FullBlockMatchesTheOpensslTool) {
  const RsaVector& v = GetParam();
  const auto modulus = testhex::Bytes(v.modulus);
  const auto block = Block(v.bits);
  std::vector<unsigned char> out(v.bits / 8);
  std::size_t length = out.size();
  ASSERT_EQ(keydevice::RsaPublicEncrypt(v.bits, modulus.data(), block.data(), block.size(), out.data(),
                                        &length),
            keydevice::kCryptoOk);
  EXPECT_EQ(length, out.size());
  EXPECT_EQ(testhex::Hex(out), v.cipher);
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaKnownAnswer, ::testing::ValuesIn(kVectors));

}  // namespace
