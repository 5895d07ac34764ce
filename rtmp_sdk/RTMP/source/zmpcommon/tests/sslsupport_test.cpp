#include "zmpcommon/sslsupport.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

using namespace zmp;

namespace {

using zmptest::AssertionMessage;
using zmptest::Bytes;
using zmptest::MakeBuffer;
using zmptest::Read;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// RFC 4231, test cases 1 and 2.
const Bytes kCase1Key(20, 0x0b);
const Bytes kCase1Data = Text("Hi There");
const Bytes kCase1Mac = Hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
const Bytes kCase2Mac = Hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

TEST(HmacSha256Test, KnownVectorsOverSegmentedBuffers) {
  auto digest = IByteBuffer::Create(32, nullptr);
  NsCommon::NsOpenSsl::CalcHMACSHA256(MakeBuffer({kCase1Data}), 8, MakeBuffer({kCase1Key}), digest);
  EXPECT_EQ(Read(*digest), kCase1Mac);

  // Data and key split over blocks, data longer than the length hashed, a larger digest buffer
  // whose tail stays as it was.
  auto data = MakeBuffer({Text("what d"), {}, Text("o ya want "), Text("for nothing?"), Text("TRAILER")});
  auto key = MakeBuffer({Text("Je"), Text("fe")});
  auto wide = MakeBuffer({Bytes(20, 0xEE), Bytes(20, 0xEE)});
  NsCommon::NsOpenSsl::CalcHMACSHA256(data, 28, key, wide);
  const Bytes out = Read(*wide);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), kCase2Mac);
  EXPECT_EQ(Bytes(out.begin() + 32, out.end()), Bytes(8, 0xEE));

  // The same through a view of the data.
  auto source = MakeBuffer({Text("xxwhat do ya want for nothing?")});
  NsCommon::NsOpenSsl::CalcHMACSHA256(source->CreateView(2, 28), 28, key, digest);
  EXPECT_EQ(Read(*digest), kCase2Mac);
}

TEST(HmacSha256Test, LengthPastTheDataThrows) {
  auto digest = MakeBuffer({Bytes(32, 0)});
  try {
    NsCommon::NsOpenSsl::CalcHMACSHA256(MakeBuffer({kCase1Data}), 9, MakeBuffer({kCase1Key}), digest);
    ADD_FAILURE() << "no Exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.code(), kExceptionCode_OutOfRange);
  }
  EXPECT_EQ(Read(*digest), Bytes(32, 0));
}

TEST(HmacSha256DeathTest, DigestBufferMustHoldTheWholeMac) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(NsCommon::NsOpenSsl::CalcHMACSHA256(MakeBuffer({kCase1Data}), 8, MakeBuffer({kCase1Key}),
                                                   IByteBuffer::Create(31, nullptr)),
               AssertionMessage("digest->Size() >= kSHA256DigestLen"));
}

}  // namespace
