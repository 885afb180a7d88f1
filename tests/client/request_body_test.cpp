/*
 * Tests the upload body, its masked form, the results address, form value encoding and Base64
 * against fixed strings. User values are percent-encoded so that "&", "=" and "%" cannot start new
 * fields. Blanks become "+" in the body, while FormEncodeValue on its own leaves them as they are.
 * A non-member upload sends an empty username and password, whatever it was given.
 */
#include "client/request_body.h"

#include <gtest/gtest.h>

#include "client/base64.h"
#include "protocol/form_encoding.h"

namespace vantrel {
namespace {

TEST(RequestBody, ValuesAreFormEncodedAndBlanksBecomePlus) {
  EXPECT_EQ(BuildRequestBody({"DPRD0=A B&DriverCount=0&OS=."}, "{G}", {true, "a b+c", "%&=\x01"}),
            "DPRD0=A+B&DriverCount=0&OS=.&z-index=&guid={G}&AppVersion=5.3.0.0&login=true&username=a+b%2Bc"
            "&password=%25%26%3D%01");
  EXPECT_EQ(BuildRequestBody({"&DriverCount=-1&OS=."}, "", {false, "ignored", "ignored"}),
            "&DriverCount=-1&OS=.&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=");
}

// A one-character password shows as eight stars, so the mask does not follow the password's
// length; only an empty password stays empty.
TEST(RequestBody, TheMaskHidesThePasswordAndItsLength) {
  const std::string masked = MaskedRequestBody({"&DriverCount=-1&OS=."}, "", {true, "me", "a"});
  EXPECT_TRUE(masked.ends_with("&password=********")) << masked;
  EXPECT_TRUE(MaskedRequestBody({"&DriverCount=-1&OS=."}, "", {true, "me", ""}).ends_with("&password="));
}

// The GUID is encoded, so "&", "=", "#" and a line break in it cannot add parameters or a fragment
// to the address.
TEST(RequestBody, TheResultsAddressCannotBeExtendedByTheGuid) {
  EXPECT_EQ(ResultsPageAddress("http://s", "{AB-12}"), "http://s/UserCatch.asp?guid={AB-12}&AppVersion=5.3.0.0&z-index=1");
  EXPECT_EQ(ResultsPageAddress("http://s", "a&b=c#d\r\n"),
            "http://s/UserCatch.asp?guid=a%26b%3Dc%23d%0D%0A&AppVersion=5.3.0.0&z-index=1");
}

TEST(FormEncodeValue, EncodesWhatAFormParserWouldMisread) {
  EXPECT_EQ(FormEncodeValue("USB Receiver&DPRD0=Spoofed name"), "USB Receiver%26DPRD0%3DSpoofed name");
  EXPECT_EQ(FormEncodeValue("100% + \x7f\n"), "100%25 %2B %7F%0A");
  EXPECT_EQ(FormEncodeValue("Gr\xc3\xa4" "fik (R)"), "Gr\xc3\xa4" "fik (R)") << "UTF-8 and punctuation go as they are";
}

TEST(Base64, RoundTripsAndRefusesDamage) {
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                   std::string("\0\xff\x80 ", 4)}) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
  }
  EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
  // These are refused: a length that is not a multiple of four, a character outside the alphabet,
  // padding before or between data, and data after padding.
  for (const char* damaged : {"Zm9", "Zm9v!A==", "Zg=v", "=Zm9", "Zm9vYg=A", "Zg==Zg=="}) {
    EXPECT_FALSE(Base64Decode(damaged)) << damaged;
  }
}

}  // namespace
}  // namespace vantrel
