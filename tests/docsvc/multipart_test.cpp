// multipart/form-data bodies as the page's uploads send them, and broken ones.
#include "http/multipart.h"

#include <gtest/gtest.h>

namespace {

TEST(Multipart, PartsWithFileNamesAndFields) {
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"m\xe1\xba\xabu; 1.docx\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nPK\x03\x04\r\n--XyZ-not-yet\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"ten\"\r\n\r\nTên mẫu\r\n--XyZ--\r\n";
  EXPECT_EQ(docsvc::multipart_boundary("multipart/form-data; boundary=XyZ"), "XyZ");
  auto parts = docsvc::parse_multipart(body, "XyZ");
  ASSERT_TRUE(parts.ok()) << parts.error().message;
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "file");
  EXPECT_EQ((*parts)[0].filename, "m\xe1\xba\xabu; 1.docx");
  EXPECT_EQ((*parts)[0].data, "PK\x03\x04\r\n--XyZ-not-yet");
  EXPECT_EQ((*parts)[1].data, "Tên mẫu");
}

TEST(Multipart, BrokenBodiesAreRefused) {
  const char* bodies[] = {
      "no boundary at all",
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nunterminated",
      "--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--",
      "--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--B--",
  };
  for (const char* body : bodies) EXPECT_FALSE(docsvc::parse_multipart(body, "B").ok()) << body;
  EXPECT_EQ(docsvc::multipart_boundary("application/json"), "");
}

}  // namespace
