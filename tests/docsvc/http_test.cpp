// The service over HTTP on loopback: each endpoint's answers, CORS, limits,
// and a clean stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "docx_fixture.h"
#include "service_process.h"

namespace {

using nlohmann::json;
using testing_service::Reply;
using testing_service::ServiceProcess;

const std::string page_origin = "Origin: selvaro://localhost";
const std::string json_type = "Content-Type: application/json";

json full_case() { return json::parse(testing_docx::read_file(DOCSVC_TEST_FIXTURES "/full_case.json")); }

// Percent-decoding of the extended file name.
std::string decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

class Service : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new ServiceProcess(); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  static ServiceProcess* service;
};
ServiceProcess* Service::service = nullptr;

void expect_json_error(const Reply& r, long status) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  auto body = json::parse(r.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << r.body;
  ASSERT_TRUE(body["error"].is_string());
  EXPECT_FALSE(body["error"].get<std::string>().empty());
}

TEST_F(Service, CatalogueListsEveryStepWithItsFields) {
  Reply r = service->request("GET", "/api/templates", "", {page_origin});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("access-control-allow-origin"), "selvaro://localhost");
  EXPECT_EQ(r.header("vary"), "Origin");
  json list = json::parse(r.body);
  ASSERT_TRUE(list.is_array());
  int last_step = 0;
  for (const json& e : list) {
    for (const char* k : {"key", "ten", "mo_ta", "num"}) EXPECT_TRUE(e[k].is_string()) << k;
    ASSERT_TRUE(e["buoc"].is_number_integer());
    EXPECT_TRUE(e["loai"].is_array());
    EXPECT_FALSE(e["is_custom"].get<bool>());
    EXPECT_FALSE(e["is_customized"].get<bool>());
    EXPECT_GE(e["buoc"].get<int>(), last_step);
    last_step = e["buoc"].get<int>();
  }
  EXPECT_EQ(last_step, 6);
}

TEST_F(Service, ExportAnswersTheFilledDocumentWithItsName) {
  json body = {{"template_key", "qd_kiem_tra"}, {"ho_so", full_case()}};
  Reply r = service->request("POST", "/api/export", body.dump(), {json_type, page_origin});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(r.header("access-control-allow-origin"), "selvaro://localhost");
  EXPECT_EQ(r.header("access-control-expose-headers"), "Content-Disposition");
  std::string disposition = r.header("content-disposition");
  const std::string marker = "filename*=UTF-8''";
  std::size_t at = disposition.find(marker);
  ASSERT_NE(at, std::string::npos) << disposition;
  std::string encoded = disposition.substr(at + marker.size(), disposition.find(';', at) - at - marker.size());
  EXPECT_EQ(decode(encoded), "Quyết_định_kiểm_tra_thuế_Công_ty_TNHH_Thương_mại_Đông_Á_&_Cộng_sự.docx");
  EXPECT_NE(disposition.find("; filename=\"Quyet_dinh_kiem_tra_thue_Cong_ty_TNHH_Thuong_mai_Dong_A_&_Cong_su.docx\""),
            std::string::npos)
      << disposition;
  std::string text;
  for (auto& t : testing_docx::paragraph_texts(testing_docx::read_entry(r.body, "word/document.xml"))) text += t + "\n";
  EXPECT_NE(text.find("Số: 456/QĐ-OLT\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("QĐ-OLT/QĐ-OLT"), std::string::npos) << text;
  EXPECT_NE(text.find("3. Ông Lê Văn Cường – Công chức, Phòng Kiểm tra số 1 – Thành viên;"), std::string::npos);
}

TEST_F(Service, ExportRefusalsAnswerJsonErrorsThePageCanRead) {
  struct Case {
    const char* name;
    std::string body;
    long status;
  } cases[] = {
      {"not JSON", "{\"template_key\": ", 400},
      {"not an object", "[1, 2]", 400},
      {"no template key", json{{"ho_so", json::object()}}.dump(), 400},
      {"template key not a text", json{{"template_key", 5}, {"ho_so", json::object()}}.dump(), 400},
      {"no case", json{{"template_key", "qd_kiem_tra"}}.dump(), 400},
      {"case not an object", json{{"template_key", "qd_kiem_tra"}, {"ho_so", "x"}}.dump(), 400},
      {"unknown template", json{{"template_key", "khong_co_mau"}, {"ho_so", json::object()}}.dump(), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = service->request("POST", "/api/export", c.body, {json_type, page_origin});
    expect_json_error(r, c.status);
    EXPECT_EQ(r.header("access-control-allow-origin"), "selvaro://localhost");
  }
}

TEST_F(Service, SpreadsheetExportAnswersAnXlsAndRefusesABadList) {
  json body = {{"ho_so", json::array({full_case(), full_case()})}};
  Reply r = service->request("POST", "/api/export-excel", body.dump(), {json_type, page_origin});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/vnd.ms-excel");
  EXPECT_EQ(r.body.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));  // OLE2 signature
  EXPECT_EQ(r.header("access-control-expose-headers"), "Content-Disposition");
  EXPECT_NE(r.header("content-disposition").find(".xls"), std::string::npos);

  expect_json_error(service->request("POST", "/api/export-excel", "{\"ho_so\": {}}", {json_type}), 400);
  expect_json_error(service->request("POST", "/api/export-excel", "{\"ho_so\": [1]}", {json_type}), 400);
  expect_json_error(service->request("POST", "/api/export-excel", "nope", {json_type}), 400);
}

TEST_F(Service, PreflightGrantsOnlyTheAllowedOrigin) {
  Reply ok = service->request("OPTIONS", "/api/export", "",
                              {page_origin, "Access-Control-Request-Method: POST",
                               "Access-Control-Request-Headers: content-type"});
  EXPECT_EQ(ok.status, 204);
  EXPECT_EQ(ok.header("access-control-allow-origin"), "selvaro://localhost");
  EXPECT_NE(ok.header("access-control-allow-methods").find("POST"), std::string::npos);
  EXPECT_EQ(ok.header("access-control-allow-headers"), "Content-Type");
  EXPECT_NE(ok.header("vary").find("Origin"), std::string::npos);

  for (const char* origin : {"Origin: http://evil.example", "Origin: null", "Origin: selvaro://localhost.evil"}) {
    SCOPED_TRACE(origin);
    Reply refused = service->request("OPTIONS", "/api/export", "", {origin, "Access-Control-Request-Method: POST"});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.header("access-control-allow-origin"), "");
    Reply plain = service->request("GET", "/api/templates", "", {origin});
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.header("access-control-allow-origin"), "");
    EXPECT_EQ(plain.header("vary"), "Origin");
  }
  // A page of another origin cannot make the service act by a form post.
  Reply cross_site = service->request("POST", "/api/export",
                                      json{{"template_key", "qd_kiem_tra"}, {"ho_so", full_case()}}.dump(),
                                      {"Content-Type: text/plain", "Origin: http://evil.example"});
  expect_json_error(cross_site, 403);
  Reply no_origin = service->request("POST", "/api/export",
                                     json{{"template_key", "qd_kiem_tra"}, {"ho_so", full_case()}}.dump(), {json_type});
  EXPECT_EQ(no_origin.status, 200);
  Reply odd_header = service->request("OPTIONS", "/api/export", "",
                                      {page_origin, "Access-Control-Request-Method: POST",
                                       "Access-Control-Request-Headers: content-type, x-secret"});
  EXPECT_EQ(odd_header.status, 403);
}

TEST_F(Service, BodyTooLargeIsRefusedAndTheServiceGoesOn) {
  std::string big(9u << 20, 'a');
  Reply r = service->request("POST", "/api/export", big, {json_type, page_origin});
  expect_json_error(r, 413);
  EXPECT_EQ(r.header("access-control-allow-origin"), "selvaro://localhost");
  EXPECT_EQ(service->request("GET", "/api/templates").status, 200);
}

TEST_F(Service, UnknownPathsAndMethodsAnswerJson) {
  expect_json_error(service->request("GET", "/api/nothing"), 404);
  expect_json_error(service->request("DELETE", "/api/export"), 405);
  expect_json_error(service->request("GET", "/api/templates/%zz"), 400);
}

TEST(ServiceLifetime, LogsRequestsOnlyWhenAskedAndStopsCleanlyOnSigterm) {
  struct Case {
    std::vector<std::string> args;
    const char* verbose_env;  // SELVARO_VERBOSE, or null for unset
    int request_lines;
  };
  const Case cases[] = {
      {{}, nullptr, 0},
      {{"--verbose"}, nullptr, 2},
      {{}, "1", 2},
      {{}, "0", 0},
      {{}, "", 0},
  };
  for (const Case& c : cases) {
    for (int signal_number : {SIGTERM, SIGINT}) {
      if (c.verbose_env) setenv("SELVARO_VERBOSE", c.verbose_env, 1);
      else unsetenv("SELVARO_VERBOSE");
      ServiceProcess service(c.args);
      unsetenv("SELVARO_VERBOSE");
      service.request("GET", "/api/templates");
      service.request("GET", "/api/nothing");
      EXPECT_EQ(service.stop(signal_number), 0);
      int request_lines = 0;
      for (const auto& line : service.log_lines())
        if (line.find(" GET /api/") != std::string::npos) ++request_lines;
      EXPECT_EQ(request_lines, c.request_lines)
          << (c.args.empty() ? "" : c.args[0]) << " SELVARO_VERBOSE=" << (c.verbose_env ? c.verbose_env : "(unset)");
    }
  }
}

}  // namespace
