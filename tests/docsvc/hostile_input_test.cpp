// Hostile and oversized input against the real service on loopback: every
// refusal is the service's JSON error with the exact text and the page's
// CORS grant, and the service answers a normal request after each one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "docx_fixture.h"
#include "service_process.h"

namespace {

using nlohmann::json;
using testing_service::Reply;
using testing_service::ServiceProcess;

const std::string page_origin = "Origin: selvaro://localhost";

// A connection to the service on loopback whose reads give up after
// `timeout_seconds`; -1 when it cannot be made.
int connect_loopback(int port, int timeout_seconds) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{timeout_seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends raw request bytes and reads the answer until the server closes or
// the declared body is in; "" when the connection gave no answer.
std::string raw_exchange(int port, const std::string& request) {
  const int fd = connect_loopback(port, 30);
  if (fd < 0) return "";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[16384];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(n));
    std::size_t head_end = answer.find("\r\n\r\n");
    std::size_t length_at = answer.find("Content-Length: ");
    if (head_end != std::string::npos && length_at != std::string::npos && length_at < head_end &&
        answer.size() >= head_end + 4 + std::stoul(answer.substr(length_at + 16)))
      break;
  }
  close(fd);
  return answer;
}

// The status, the CORS grant and the body of a raw answer.
Reply parse_raw(const std::string& answer) {
  Reply reply;
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return reply;
  reply.status = std::stol(answer.substr(9, 3));
  std::size_t head_end = answer.find("\r\n\r\n");
  std::string head = answer.substr(0, head_end);
  const std::string grant = "\r\nAccess-Control-Allow-Origin: ";
  if (std::size_t at = head.find(grant); at != std::string::npos)
    reply.headers["access-control-allow-origin"] = head.substr(at + grant.size(), head.find("\r\n", at + 2) - at - grant.size());
  reply.body = head_end == std::string::npos ? "" : answer.substr(head_end + 4);
  return reply;
}

std::string content_types() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
         "PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
}

std::string package_relationships(const std::string& main_part) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"" +
         main_part + "\"/></Relationships>";
}

// A template as Word lays it out, with this document part and main part.
std::string template_docx(const std::string& document_xml, const std::string& main_part = "word/document.xml") {
  return testing_docx::make_docx({{"[Content_Types].xml", content_types()},
                                  {"_rels/.rels", package_relationships(main_part)},
                                  {"word/document.xml", document_xml}});
}

std::string paragraph(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// A template with a second entry whose name is then changed in place, in
// both of the archive's headers: zip writers cannot put a NUL in a name.
std::string nul_named_part_docx() {
  return testing_docx::make_docx({{"[Content_Types].xml", content_types()},
                                  {"_rels/.rels", package_relationships("word/document.xml")},
                                  {"word/document.xml", testing_docx::document_part(paragraph("Mẫu thật"))},
                                  {"word/document.xmlAx", testing_docx::document_part(paragraph("Văn bản cài"))}});
}

std::string renamed_entry(std::string docx, const std::string& from, const std::string& to) {
  for (std::size_t at = docx.find(from); at != std::string::npos; at = docx.find(from, at + to.size()))
    docx.replace(at, from.size(), to);
  return docx;
}

const std::string kControlInName =
    "File .docx chứa tên thành phần có ký tự điều khiển, không đúng định dạng .docx; hãy lưu lại file bằng Word rồi "
    "tải lên.";

// The add-template form the page sends, around one file.
std::string upload_request(int port, const std::string& docx) {
  const std::string boundary = "----selvaroTestBoundary7MA4YWxk";
  std::string body;
  auto part = [&](const std::string& name, const std::string& value, const std::string& filename = "") {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty()) body += "; filename=\"" + filename + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + value + "\r\n";
  };
  part("file", docx, "mau.docx");
  part("ten", "Biên bản làm việc bổ sung");
  part("mo_ta", "");
  part("buoc", "4");
  part("loai", "[\"ke_hoach\"]");
  body += "--" + boundary + "--\r\n";
  return "POST /api/templates/custom HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + page_origin +
         "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get_request(int port, const std::string& target, const std::string& extra_headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + page_origin + "\r\n" +
         extra_headers + "\r\n";
}

std::string export_request(int port, const std::string& body) {
  return "POST /api/export HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + page_origin +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HostileInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new ServiceProcess(); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  // The catalogue still comes, whole.
  static void expect_still_serving() {
    Reply normal = service->request("GET", "/api/templates", "", {page_origin});
    ASSERT_EQ(normal.status, 200) << "the service stopped answering";
    EXPECT_EQ(json::parse(normal.body).size(), 10u);
  }
  static ServiceProcess* service;
};
ServiceProcess* HostileInput::service = nullptr;

TEST_F(HostileInput, EachRefusalIsTheServiceOwnJsonAnswerAndTheServiceGoesOn) {
  const int port = service->port();
  std::string open, close;
  for (int i = 0; i < 40000; ++i) open += "<w:r>", close += "</w:r>";
  const std::string nested = testing_docx::document_part("<w:p>" + open + close + "</w:p>");
  struct Case {
    const char* name;
    std::string request;
    long status;
    std::string error;
  } cases[] = {
      {"a 4 KB template nested 40,000 levels deep", upload_request(port, template_docx(nested)), 400,
       "Thành phần \"word/document.xml\" của file .docx lồng nhau quá sâu (quá 256 cấp), Word không tạo ra tài "
       "liệu như vậy."},
      {"a part that is not UTF-8",
       upload_request(port, template_docx(testing_docx::document_part(paragraph("C\xF4ng ty \xC0\x80")))), 400,
       "Thành phần \"word/document.xml\" của file .docx không phải văn bản UTF-8 hợp lệ; hãy lưu lại file bằng "
       "Word rồi tải lên."},
      {"an undeclared entity",
       upload_request(port, template_docx(testing_docx::document_part(paragraph("Kính gửi:&nbsp;&lt;tên_công_ty&gt;")))),
       400,
       "Thành phần \"word/document.xml\" của file .docx dùng thực thể không được khai báo \"&nbsp;\"; hãy lưu lại "
       "file bằng Word rồi tải lên."},
      {"another main part",
       upload_request(port, template_docx(testing_docx::document_part(paragraph("&lt;tên_công_ty&gt;")),
                                          "word/document2.xml")),
       400,
       "File .docx không hợp lệ: phần nội dung chính của tài liệu không phải \"word/document.xml\" "
       "(\"_rels/.rels\"); hãy lưu lại file bằng Word rồi tải lên."},
      {"a NUL in an entry name", upload_request(port, renamed_entry(nul_named_part_docx(), "word/document.xmlAx",
                                                                      std::string("word/document.xml\0x", 19))),
       400, kControlInName},
      {"a line feed in an entry name", upload_request(port, renamed_entry(nul_named_part_docx(), "word/document.xmlAx",
                                                                           "word/document.xml\nx")),
       400, kControlInName},
      {"a 100 KB header", get_request(port, "/api/templates", "Cookie: " + std::string(100 << 10, 'a') + "\r\n"),
       431, "Phần đầu (header) của yêu cầu quá lớn (tối đa 64 KB và 100 dòng)."},
      {"5,000 headers", get_request(port, "/api/templates", [] {
         std::string lines;
         for (int i = 0; i < 5000; ++i) lines += "X-Trace-" + std::to_string(i) + ": 1\r\n";
         return lines;
       }()),
       431, "Phần đầu (header) của yêu cầu quá lớn (tối đa 64 KB và 100 dòng)."},
      {"a 60 KB URL", get_request(port, "/api/templates/" + std::string(60 << 10, 'k') + "/download"), 414,
       "Địa chỉ yêu cầu quá dài (tối đa 8 KB)."},
      {"a case nested 100,000 levels deep",
       export_request(port, "{\"template_key\":\"qd_kiem_tra\",\"ho_so\":{\"ten_dn\":" + std::string(100000, '[') +
                                std::string(100000, ']') + "}}"),
       400, "Dữ liệu gửi lên lồng nhau quá sâu (tối đa 64 cấp), không phải hồ sơ hợp lệ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = parse_raw(raw_exchange(port, c.request));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.header("access-control-allow-origin"), "selvaro://localhost");
    json body = json::parse(reply.body, nullptr, false);
    EXPECT_EQ(body.value("error", std::string("(no JSON error)")), c.error);
    expect_still_serving();
  }
}

TEST_F(HostileInput, ARequestForAnotherHostNameIsRefused) {
  // A page whose own name resolves to 127.0.0.1 reads the service as its own origin.
  Reply reply = parse_raw(raw_exchange(
      service->port(), "GET /api/templates HTTP/1.1\r\nHost: rebind.example:" + std::to_string(service->port()) +
                           "\r\nOrigin: http://rebind.example:" + std::to_string(service->port()) + "\r\n\r\n"));
  EXPECT_EQ(reply.status, 421);
  EXPECT_EQ(json::parse(reply.body)["error"], "Yêu cầu gửi tới một tên máy chủ mà dịch vụ văn bản không phục vụ.");
  EXPECT_EQ(parse_raw(raw_exchange(service->port(), get_request(service->port(), "/api/templates"))).status, 200);
  Reply by_name = parse_raw(raw_exchange(
      service->port(), "GET /api/templates HTTP/1.1\r\nHost: localhost:" + std::to_string(service->port()) + "\r\n\r\n"));
  EXPECT_EQ(by_name.status, 200);
}

TEST_F(HostileInput, AVeryLongCompanyNameIsFilledAndTheFileNameCut) {
  std::string company = "Công ty TNHH Thương mại Đông Á";
  while (company.size() < 15000) company += " và Cộng sự";
  json body = {{"template_key", "qd_kiem_tra"}, {"ho_so", {{"ten_dn", company}}}};
  Reply reply = service->request("POST", "/api/export", body.dump(), {"Content-Type: application/json", page_origin});
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::string text;
  for (auto& t : testing_docx::paragraph_texts(testing_docx::read_entry(reply.body, "word/document.xml"))) text += t;
  EXPECT_NE(text.find(company), std::string::npos);
  std::string disposition = reply.header("content-disposition");
  EXPECT_LT(disposition.size(), 2000u);
  EXPECT_NE(disposition.find(".docx\""), std::string::npos) << disposition;
  expect_still_serving();
}

TEST_F(HostileInput, ARegisterPastOneWorksheetGoesOnInTheNext) {
  json cases = json::array();
  for (int i = 1; i <= 65540; ++i) cases.push_back({{"ten_dn", "Công ty " + std::to_string(i)}, {"mst", "0100000001"}});
  // A large register on a loaded machine: the answer may take a while.
  Reply reply = service->request("POST", "/api/export-excel", json{{"ho_so", cases}}.dump(),
                                 {"Content-Type: application/json", page_origin}, 240);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string path = service->data_dir() + "/register.xls";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(reply.body.data(), 1, reply.body.size(), f);
    std::fclose(f);
  }
  // xlrd, a reader we did not write: sheet names, rows with the header,
  // the last STT and the first name of each sheet.
  std::FILE* p = popen(("/usr/bin/python3 -c \"import xlrd,sys; b=xlrd.open_workbook(sys.argv[1]); "
                        "print('|'.join('%s;%d;%d;%s' % (s.name, s.nrows, s.cell_value(s.nrows-1,0), "
                        "s.cell_value(1,1)) for s in b.sheets()))\" " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512] = "";
  std::fgets(line, sizeof line, p);
  pclose(p);
  EXPECT_EQ(std::string(line),
            "Danh sách kiểm tra;65536;65535;Công ty 1|Danh sách kiểm tra (2);6;65540;Công ty 65536\n");
  expect_still_serving();
}

// Sends raw request bytes and reads until the server closes the connection
// (closed = true) or 10 s pass.
std::string raw_until_close(int port, const std::string& request, bool* closed) {
  const int fd = connect_loopback(port, 10);
  *closed = false;
  std::string answer;
  if (fd >= 0) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[16384];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    *closed = n == 0;
  }
  close(fd);
  return answer;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Requests whose end two readers could place differently: the bytes one of
// them takes for a second request must never run as one.
TEST_F(HostileInput, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
  const int port = service->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string smuggled = "DELETE /api/templates/qd_kiem_tra HTTP/1.1\r\n" + host + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    std::string error;
  } cases[] = {
      {"two different lengths",
       "POST /api/export HTTP/1.1\r\n" + host + page_origin + "\r\nContent-Type: application/json\r\n"
       "Content-Length: 2\r\nContent-Length: " + std::to_string(2 + smuggled.size()) + "\r\n\r\n{}" + smuggled,
       "Yêu cầu không hợp lệ: có hai độ dài nội dung (Content-Length) khác nhau."},
      {"a length and a transfer coding",
       "POST /api/export HTTP/1.1\r\n" + host + page_origin + "\r\nContent-Type: application/json\r\n"
       "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       "Yêu cầu không hợp lệ: có cả Content-Length và Transfer-Encoding."},
      {"the page's origin followed by a NUL",
       "DELETE /api/templates/qd_kiem_tra HTTP/1.1\r\n" + host + page_origin + std::string(1, '\0') +
           ".evil.example\r\n\r\n",
       "Yêu cầu không hợp lệ: phần đầu (header) chứa ký tự điều khiển."},
      {"a NUL in a header before the last",
       "DELETE /api/templates/qd_kiem_tra HTTP/1.1\r\n" + page_origin + std::string(1, '\0') + "x\r\n" + host +
           "\r\n",
       "Yêu cầu không hợp lệ: phần đầu (header) chứa ký tự điều khiển."},
      {"an escape byte in the origin",
       "GET /api/templates HTTP/1.1\r\n" + host + page_origin + "\x1b[2J\r\n\r\n",
       "Yêu cầu không hợp lệ: phần đầu (header) chứa ký tự điều khiển."},
  };
  // The template is replaced first, so that a reset run from smuggled bytes shows.
  Reply replaced = parse_raw(raw_exchange(port, [&] {
    std::string upload = upload_request(port, template_docx(testing_docx::document_part(paragraph("Mẫu của chủ"))));
    return upload.replace(upload.find("/api/templates/custom"), 21, "/api/templates/qd_kiem_tra");
  }()));
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    std::string answer = raw_until_close(port, c.request, &closed);
    EXPECT_TRUE(closed) << "the connection stayed open";
    EXPECT_EQ(count_of(answer, "HTTP/1.1 "), 1u) << answer;
    Reply reply = parse_raw(answer);
    EXPECT_EQ(reply.status, 400) << answer;
    EXPECT_EQ(json::parse(reply.body, nullptr, false).value("error", std::string("(no JSON error)")), c.error);
    expect_still_serving();
  }
  Reply list = service->request("GET", "/api/templates", "", {page_origin});
  for (const json& entry : json::parse(list.body))
    if (entry["key"] == "qd_kiem_tra") {
      EXPECT_TRUE(entry["is_customized"].get<bool>()) << "a smuggled reset ran";
    }
}

// Malformed header lines and hosts that are not this service: each is
// refused with its status, the connection is closed after that one answer,
// and a request sent behind it on the same connection never runs. The
// last rows are served, and the request behind them runs.
TEST_F(HostileInput, MalformedHeadersAndOtherHostsAreRefusedAndTheConnectionClosed) {
  const int port = service->port();
  const std::string p = std::to_string(port);
  const std::string start = "GET /api/service HTTP/1.1\r\n";
  const std::string host = "Host: 127.0.0.1:" + p + "\r\n";
  const std::string behind = "GET /api/templates HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
  const std::string bad_line = "Yêu cầu không hợp lệ: phần đầu (header) có dòng sai cú pháp.";
  const std::string other_host = "Yêu cầu gửi tới một tên máy chủ mà dịch vụ văn bản không phục vụ.";
  const std::string bad_host = "Yêu cầu không hợp lệ: tên máy chủ (Host) sai cú pháp.";
  struct Case {
    const char* name;
    std::string head;  // the request's head, up to its blank line
    long status;
    std::string error;  // empty: served
  } cases[] = {
      {"a space before the colon", start + host + "Content-Length : 0\r\n", 400, bad_line},
      {"a tab before the colon", start + host + "Content-Length\t: 0\r\n", 400, bad_line},
      {"a folded line (obs-fold)", start + host + "X-Note: a\r\n  b\r\n", 400,
       "Yêu cầu không hợp lệ: phần đầu (header) chứa ký tự điều khiển."},
      {"another port", start + "Host: 127.0.0.1:1\r\n", 421, other_host},
      {"the port with more after it", start + "Host: 127.0.0.1:" + p + ".evil\r\n", 400, bad_host},
      {"a second Host after a good one", start + host + "Host: evil.example\r\n", 400,
       "Yêu cầu không hợp lệ: có nhiều hơn một dòng Host."},
      {"a private IPv4 address", start + "Host: 10.1.2.3:" + p + "\r\n", 421, other_host},
      {"another private IPv4 address", start + "Host: 192.168.0.7:" + p + "\r\n", 421, other_host},
      {"the IPv6 loopback, not the listening address", start + "Host: [::1]:" + p + "\r\n", 421, other_host},
      {"another loopback address", start + "Host: 127.0.0.2:" + p + "\r\n", 421, other_host},
      {"an empty Host", start + "Host: \r\n", 400, bad_host},
      {"the listening address and port", start + host, 200, ""},
      {"localhost and the port", start + "Host: localhost:" + p + "\r\n", 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    const std::string answer = raw_until_close(port, c.head + page_origin + "\r\n\r\n" + behind, &closed);
    EXPECT_TRUE(closed) << "the connection stayed open";
    Reply reply = parse_raw(answer);
    EXPECT_EQ(reply.status, c.status) << answer.substr(0, 400);
    if (c.error.empty()) {
      EXPECT_EQ(count_of(answer, "HTTP/1.1 "), 2u) << "the request behind a served one runs";
      continue;
    }
    EXPECT_EQ(count_of(answer, "HTTP/1.1 "), 1u) << "a request behind a refused one ran: " << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(json::parse(reply.body, nullptr, false).value("error", std::string("(no JSON error)")), c.error);
    expect_still_serving();
  }
}

// A program of another account on the machine is refused before the service
// reads its request's body, and the owner's templates stay as they were.
TEST(OtherAccount, AProgramOfAnotherUserIsRefusedAndTheOwnerServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a client as the user nobody";
  ServiceProcess service;
  const int port = service.port();
  const std::string upload = [&] {
    std::string request = upload_request(port, template_docx(testing_docx::document_part(paragraph("Văn bản lạ"))));
    return request.replace(request.find("/api/templates/custom"), 21, "/api/templates/qd_kiem_tra");
  }();
  const std::vector<std::string> requests = {
      get_request(port, "/api/templates"),
      upload,
      "DELETE /api/templates/qd_kiem_tra HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n",
      export_request(port, R"({"template_key":"qd_kiem_tra","ho_so":{"ten_dn":"Công ty A"}})"),
  };
  int answers[2];
  ASSERT_EQ(pipe(answers), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child: the account nobody, its answers written whole to the pipe.
    close(answers[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string all;
    for (const std::string& request : requests) {
      std::string answer = raw_exchange(port, request);
      all += std::to_string(answer.size()) + "\n" + answer;
    }
    ssize_t written = write(answers[1], all.data(), all.size());
    _exit(written == static_cast<ssize_t>(all.size()) ? 0 : 4);
  }
  close(answers[1]);
  std::string all;
  char buffer[16384];
  ssize_t n;
  while ((n = read(answers[0], buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
  close(answers[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child as nobody failed: " << status;
  std::size_t at = 0;
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, request.find('\r')));
    std::size_t newline = all.find('\n', at);
    ASSERT_NE(newline, std::string::npos);
    std::size_t size = std::stoul(all.substr(at, newline - at));
    Reply reply = parse_raw(all.substr(newline + 1, size));
    at = newline + 1 + size;
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(json::parse(reply.body, nullptr, false).value("error", std::string("(no JSON error)")),
              "Dịch vụ văn bản này chỉ phục vụ chương trình của tài khoản đã khởi động nó; yêu cầu từ một tài "
              "khoản khác trên máy bị từ chối.");
  }
  // The owner is served, and qd_kiem_tra is still the standard template.
  Reply list = service.request("GET", "/api/templates", "", {page_origin});
  ASSERT_EQ(list.status, 200);
  for (const json& entry : json::parse(list.body))
    if (entry["key"] == "qd_kiem_tra") {
      EXPECT_FALSE(entry["is_customized"].get<bool>());
    }
  Reply exported = service.request("POST", "/api/export", R"({"template_key":"qd_kiem_tra","ho_so":{"ten_dn":"Công ty A"}})",
                                   {"Content-Type: application/json", page_origin});
  EXPECT_EQ(exported.status, 200);
}

// Runs raw_client.py as account `uid` (through setpriv) with the request
// written to a file it can read; its standard output.
std::string run_client_as(uid_t uid, int port, const std::string& request, const std::string& order, int count = 1) {
  char pattern[] = "/tmp/docsvc-request-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return "";
  const bool written = write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  close(fd);
  chmod(pattern, 0644);
  std::string out;
  const std::string id = std::to_string(uid);
  const std::string command = "/usr/bin/setpriv --reuid=" + id + " --regid=" + id + " --clear-groups /usr/bin/python3 " +
                              DOCSVC_TEST_SOURCE "/raw_client.py " + std::to_string(port) + " " + pattern + " " +
                              order + " " + std::to_string(count);
  if (std::FILE* p = written ? popen(command.c_str(), "r") : nullptr) {
    char buffer[16384];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  std::remove(pattern);
  return out;
}

std::string closing(std::string request) {
  return request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
}

// A client of another account that sends its request and closes at once
// is refused at every point it can close, against a service of root's
// (where the kernel's time-wait entries read uid 0, root's own) and of an
// ordinary account's: the owner's replaced template stays as it was.
TEST(OtherAccount, AClientOfAnotherUserThatClosesAtOnceIsRefusedWhereverItCloses) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the service and the clients as other users";
  const uid_t nobody = 65534;
  struct Account {
    const char* name;
    std::optional<uid_t> uid;
  } accounts[] = {{"a service of the test's own account (root)", std::nullopt},
                  {"a service of an ordinary account (uid 1000)", 1000}};
  for (const Account& account : accounts) {
    SCOPED_TRACE(account.name);
    const uid_t owner = account.uid.value_or(geteuid());
    auto service = account.uid ? std::make_unique<ServiceProcess>(std::vector<std::string>{"--verbose"}, *account.uid)
                               : std::make_unique<ServiceProcess>(std::vector<std::string>{"--verbose"});
    const int port = service->port();
    auto replacing = [&](const std::string& text) {
      std::string request = upload_request(port, template_docx(testing_docx::document_part(paragraph(text))));
      return request.replace(request.find("/api/templates/custom"), 21, "/api/templates/qd_kiem_tra");
    };
    const std::string owners = run_client_as(owner, port, closing(replacing("Mẫu của chủ")), "whole");
    ASSERT_EQ(parse_raw(owners).status, 200) << owners.substr(0, 300);

    const std::string reset =
        "DELETE /api/templates/qd_kiem_tra HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    const std::string planted = replacing("Văn bản lạ");
    struct Order {
      const char* order;
      const std::string& request;
    } orders[] = {{"before_accept", reset},
                  {"before_accept", planted},
                  {"after_headers", reset},
                  {"after_body", planted}};
    for (const Order& o : orders) run_client_as(nobody, port, o.request, o.order, 25);

    const std::string exported = run_client_as(
        owner, port, closing(export_request(port, R"({"template_key":"qd_kiem_tra","ho_so":{"ten_dn":"Công ty A"}})")),
        "whole");
    Reply reply = parse_raw(exported);
    ASSERT_EQ(reply.status, 200) << exported.substr(0, 300);
    std::string text;
    for (auto& t : testing_docx::paragraph_texts(testing_docx::read_entry(reply.body, "word/document.xml"))) text += t;
    EXPECT_NE(text.find("Mẫu của chủ"), std::string::npos) << "the owner's template was reset";
    EXPECT_EQ(text.find("Văn bản lạ"), std::string::npos) << "another account's template was planted";
    int changed = 0;
    for (const std::string& line : service->log_lines())
      if (line.find("/api/templates/qd_kiem_tra 200") != std::string::npos) ++changed;
    EXPECT_EQ(changed, 1) << "only the owner's replacement was served";
  }
}

TEST(DamagedStore, TheServiceStartsAndServesTheStandardSetSayingOwnTemplatesAreUnavailable) {
  char pattern[] = "/tmp/docsvc-damaged-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  {
    std::FILE* f = std::fopen((dir + "/templates.sqlite3").c_str(), "wb");
    const std::string junk(8192, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  {
    ServiceProcess service({"--data", dir});
    Reply list = service.request("GET", "/api/templates", "", {page_origin});
    ASSERT_EQ(list.status, 200) << list.body;
    json entries = json::parse(list.body);
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0]["mo_ta"].get<std::string>().rfind("⚠ Mẫu riêng của bạn tạm thời không đọc được", 0), 0u);
    json body = {{"template_key", "qd_kiem_tra"}, {"ho_so", {{"ten_dn", "Công ty A"}}}};
    EXPECT_EQ(service.request("POST", "/api/export", body.dump(), {"Content-Type: application/json", page_origin}).status,
              200);
    Reply own = service.request("DELETE", "/api/templates/custom/mau_rieng_0123456789ab", "", {page_origin});
    EXPECT_EQ(own.status, 500);
    EXPECT_NE(json::parse(own.body)["error"].get<std::string>().find("Không đọc được kho mẫu riêng"), std::string::npos);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
