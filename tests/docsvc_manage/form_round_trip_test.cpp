// A standard template the division makes its own stays the form: downloaded
// and uploaded back unchanged, saved by LibreOffice Writer as .docx, or saved
// through .odt and back, it exports exactly the text of the standard one, its
// numbers unbroken and its page number in the header, and its upload warns
// of nothing; one whose edit took a rule's marker away says
// which rule is lost, and where.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "../../docsvc/core_routes.h"
#include "http/router.h"
#include "store/standard_catalogue.h"
#include "store/template_store.h"
#include "template_routes.h"

namespace docsvc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One representative, a woman; dates typed as digits; the team's third row
// left without a name; a refund result over a step-5 result.
const json& form_case() {
  static const json h = json::parse(R"({
    "id": 7, "loai_kt": "truoc_hoan", "ket_qua": "duoc_hoan", "ket_qua_kt": "khong_vi_pham",
    "ten_dn": "Công ty TNHH Minh Phát", "mst": "0312345678",
    "dia_chi": "45 Lê Lợi, Phường Bến Thành, Thành phố Orlanthe", "nganh_kd_chinh": "Bán buôn thiết bị điện",
    "so_tk": "0071001234567", "ngan_hang": "Ngân hàng TMCP Á Châu - CN Orlanthe", "so_chi_nhanh": "",
    "noi_dung_kt": "Kiểm tra trước hoàn thuế giá trị gia tăng kỳ tính thuế <kỳ_tính_thuế>",
    "thoi_ky_kt": "Tháng 8 năm 2026",
    "can_cu_dac_thu_custom": "+ Căn cứ Thông báo số <số_thông_báo_chấp_nhận> ngày <ngày_thông_báo_chấp_nhận> của Thuế thành phố Orlanthe về việc chấp nhận hồ sơ đề nghị hoàn thuế.",
    "mau_to_khai": "01/GTGT", "ky_tinh_thue": "Tháng 8 năm 2026", "ma_ho_so": "110000077",
    "ma_gd_dt": "2026000000077", "ma_tthc": "01001", "ngay_tiep_nhan": "3/9/2026",
    "so_tb_chap_nhan": "88/TB-OLT", "ngay_tb_chap_nhan": "5/9/2026",
    "so_qd_kt": "512/QĐ-OLT", "ngay_ky_qd": "13/7/2026", "so_qd_gs": "513/QĐ-OLT", "ngay_ky_qd_gs": "13-07-2026",
    "ngay_de_xuat": "6/7/2026", "ngay_bat_dau_kt": "4/5/2026", "ngay_ket_thuc_kt": "8/5/2026",
    "ngay_ky_bb_ct": "8/5/2026", "so_qdxp": "90/KL-OLT", "ngay_qdxp": "20/7/2026", "ngay_du_thao_hoan": "25/7/2026",
    "so_thue_duoc_hoan": "245.000.000", "so_thue_dc_hoan_bang_chu": "Hai trăm bốn mươi lăm triệu đồng",
    "members": [
      {"ten": "Ưng Hoàng Phúc", "gioi_tinh": "Ông", "chuc_vu": "Phó Trưởng phòng Kiểm tra số 1", "vai_tro": "Trưởng đoàn"},
      {"ten": "Lâm Thị Ngọc", "gioi_tinh": "Bà", "chuc_vu": "Công chức", "vai_tro": "Thành viên"},
      {"ten": "", "gioi_tinh": "Ông", "chuc_vu": "Công chức, Phòng Kiểm tra số 1", "vai_tro": "Thành viên"}],
    "to_giam_sat": [
      {"ten": "", "gioi_tinh": "Ông", "chuc_vu": "Trưởng phòng Kiểm tra số 1", "sdt": "", "vai_tro": "Tổ trưởng"},
      {"ten": "Phan Thị Mai", "gioi_tinh": "Bà", "chuc_vu": "Công chức", "sdt": "0908000111", "vai_tro": "Thành viên"}],
    "dd1": {"ten": "Hồ Thị Thu", "gioi_tinh": "Bà", "chuc_vu": "Giám đốc", "cccd": "075180001234",
            "noi_cap": "Cục Cảnh sát QLHC về TTXH", "ngay_cap": "02/02/2022"},
    "dd2": {"ten": "", "chuc_vu": "", "cccd": "", "noi_cap": "", "ngay_cap": ""},
    "nguoi_ky": "Trần Quốc Việt", "truong_phong": "Nguyễn Văn Bình", "truong_thue_ten": "Lê Minh Tâm",
    "truong_thue_sdt": "", "log": []
  })");
  return h;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string entry(const std::string& docx, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(docx.data(), docx.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return {};
  }
  std::string out;
  zip_stat_t st;
  if (zip_stat(archive, name, 0, &st) == 0) {
    zip_file_t* file = zip_fopen(archive, name, 0);
    out.resize(st.size);
    if (zip_fread(file, out.data(), st.size) != static_cast<zip_int64_t>(st.size)) out.clear();
    zip_fclose(file);
  }
  zip_discard(archive);
  return out;
}

// The body's paragraphs that print something, as they print: the
// non-breaking hyphen as a hyphen.
std::vector<std::string> body_text(const std::string& docx) {
  std::string xml = entry(docx, "word/document.xml");
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size()));
  std::vector<std::string> out;
  for (pugi::xpath_node p : doc.select_nodes("//w:p")) {
    std::string text;
    for (pugi::xpath_node piece : p.node().select_nodes(".//w:t | .//w:noBreakHyphen | .//w:tab | .//w:br")) {
      std::string_view name = piece.node().name();
      if (name == "w:t") text += piece.node().child_value();
      else if (name == "w:noBreakHyphen") text += "-";
      else if (name == "w:tab") text += "\t";
      else text += "\n";
    }
    if (!text.empty()) out.push_back(text);
  }
  return out;
}

// The package with one entry's contents replaced.
std::string with_entry(const std::string& docx, const char* name, const std::string& data) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(docx.data(), docx.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, 0, &error);
  zip_error_fini(&error);
  EXPECT_NE(archive, nullptr);
  if (!archive) return {};
  zip_source_keep(source);
  zip_source_t* replacement = zip_source_buffer(archive, data.data(), data.size(), 0);
  EXPECT_EQ(zip_file_replace(archive, static_cast<zip_uint64_t>(zip_name_locate(archive, name, 0)), replacement, 0), 0);
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t st;
  std::string out;
  if (zip_source_stat(source, &st) == 0 && zip_source_open(source) == 0) {
    out.resize(st.size);
    zip_source_read(source, out.data(), st.size);
    zip_source_close(source);
  }
  zip_source_free(source);
  return out;
}

class FormRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/selvaro-form-XXXXXX";
    dir_ = mkdtemp(pattern);
    auto opened = TemplateStore::open((dir_ / "data").string());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    store_ = std::move(opened.value());
    register_core_routes(router_, *store_);
    register_template_routes(router_, *store_);
  }
  void TearDown() override {
    store_.reset();
    fs::remove_all(dir_);
  }

  Response upload(const std::string& key, std::string docx) {
    Request request;
    request.method = "POST";
    request.path = "/api/templates/" + key;
    request.segments = {"api", "templates", key};
    request.parts.push_back({"file", "mau.docx", "application/octet-stream", std::move(docx)});
    return router_.dispatch(request);
  }
  std::string export_document(const std::string& key) {
    Request request;
    request.method = "POST";
    request.path = "/api/export";
    request.segments = {"api", "export"};
    request.headers["content-type"] = "application/json";
    request.body = json{{"template_key", key}, {"ho_so", form_case()}}.dump();
    Response response = router_.dispatch(request);
    EXPECT_EQ(response.status, 200) << response.body;
    return response.body;
  }

  // LibreOffice's conversion of every file named to `format` into `out`:
  // one run for them all, with a profile of its own.
  void convert(const std::vector<fs::path>& files, const std::string& format, const fs::path& out) {
    std::string command = "timeout 120 soffice -env:UserInstallation=file://" + (dir_ / "profile").string() +
                          " --headless --norestore --convert-to " + format + " --outdir " + out.string();
    for (const fs::path& f : files) command += " " + f.string();
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }

  fs::path dir_;
  std::unique_ptr<TemplateStore> store_;
  Router router_;
};

TEST_F(FormRoundTrip, AStandardTemplateDownloadedOrSavedByLibreOfficeExportsTheStandardText) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
  std::vector<fs::path> originals, word_saves;
  fs::create_directories(dir_ / "original");
  for (const StandardTemplate& t : standard_templates()) {
    originals.push_back(dir_ / "original" / (t.key + ".docx"));
    std::ofstream(originals.back(), std::ios::binary) << t.docx;
  }
  convert(originals, "docx:\"MS Word 2007 XML\"", dir_ / "saved");
  convert(originals, "odt", dir_ / "odt");
  std::vector<fs::path> odts;
  for (const StandardTemplate& t : standard_templates()) odts.push_back(dir_ / "odt" / (t.key + ".odt"));
  convert(odts, "docx:\"MS Word 2007 XML\"", dir_ / "through_odt");

  for (const StandardTemplate& t : standard_templates()) {
    const std::vector<std::string> standard = body_text(export_document(t.key));
    ASSERT_FALSE(standard.empty());
    struct Variant {
      const char* what;
      std::string docx;
    };
    const Variant variants[] = {
        {"downloaded and uploaded unchanged", std::string(t.docx)},
        {"saved by LibreOffice as .docx", read_file(dir_ / "saved" / (t.key + ".docx"))},
        {"saved by LibreOffice through .odt", read_file(dir_ / "through_odt" / (t.key + ".docx"))},
    };
    for (const Variant& v : variants) {
      SCOPED_TRACE(t.key + ": " + v.what);
      ASSERT_FALSE(v.docx.empty());
      Response answer = upload(t.key, v.docx);
      ASSERT_EQ(answer.status, 200) << answer.body;
      EXPECT_EQ(json::parse(answer.body)["warnings"], json::array()) << answer.body;
      const std::string exported = export_document(t.key);
      EXPECT_EQ(body_text(exported), standard);
      // Numbers keep their non-breaking hyphen; the page number stays in
      // the header from the second page.
      const std::string xml = entry(exported, "word/document.xml");
      for (const char* broken : {"QĐ-", "NĐ-CP", "TT-BTC", "KL-OLT", "TB-OLT"})
        EXPECT_EQ(xml.find(broken), std::string::npos) << broken;
      EXPECT_NE(xml.find("<w:titlePg/>"), std::string::npos);
      EXPECT_NE(xml.find("<w:headerReference w:type=\"first\""), std::string::npos);
    }
  }
}

// An edit that retyped the first representative's honorific and the second
// representative's line loses their rules, and the answer names them; the
// second representative's signature place deleted with its text is no loss.
TEST_F(FormRoundTrip, AnUploadThatLostARuleSaysWhichAndWhere) {
  const StandardTemplate* minutes = find_standard_template("bb_kiem_tra");
  ASSERT_NE(minutes, nullptr);
  std::string xml = entry(std::string(minutes->docx), "word/document.xml");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
  auto bookmark = [&](const char* name) {
    return doc.select_node(("//w:bookmarkStart[@w:name='" + std::string(name) + "']").c_str()).node();
  };
  for (const char* name : {"selvaro_hon_1", "selvaro_if_1_1"}) {
    pugi::xml_node start = bookmark(name);
    ASSERT_TRUE(start) << name;
    std::string id = start.attribute("w:id").value();
    pugi::xml_node end = doc.select_node(("//w:bookmarkEnd[@w:id='" + id + "']").c_str()).node();
    start.parent().remove_child(start);
    end.parent().remove_child(end);
  }
  pugi::xml_node signature = bookmark("selvaro_if_2_1").parent();
  ASSERT_STREQ(signature.name(), "w:p");
  signature.parent().remove_child(signature);
  std::ostringstream edited;
  doc.save(edited, "", pugi::format_raw);

  Response answer = upload("bb_kiem_tra", with_entry(std::string(minutes->docx), "word/document.xml", edited.str()));
  ASSERT_EQ(answer.status, 200) << answer.body;
  const json body = json::parse(answer.body);
  ASSERT_EQ(body["warnings"].size(), 2u) << answer.body;
  EXPECT_EQ(body["warnings"][0]["kind"], "rule_lost");
  EXPECT_EQ(body["warnings"][0]["rule"], "Danh xưng theo hồ sơ");
  EXPECT_TRUE(body["warnings"][0]["paragraph"].get<std::string>().starts_with(
      "- Đại diện: Ông (bà) <tên_người_đại_diện_1>; chức vụ:"))
      << answer.body;
  EXPECT_EQ(body["warnings"][1]["rule"], "Chỉ in khi hồ sơ có dữ liệu");
  EXPECT_TRUE(body["warnings"][1]["paragraph"].get<std::string>().starts_with(
      "- Đại diện: Ông (bà) <tên_người_đại_diện_2>"))
      << answer.body;
  const std::string message = body["message"];
  EXPECT_TRUE(message.starts_with("Đã cập nhật mẫu")) << message;
  EXPECT_NE(message.find("không còn 2 quy tắc của mẫu chuẩn: \"Danh xưng theo hồ sơ\" ở đoạn \"- Đại diện: Ông (bà)"),
            std::string::npos)
      << message;

  // What the answer warned of is what the export prints.
  std::vector<std::string> text = body_text(export_document("bb_kiem_tra"));
  auto has = [&](const std::string& part) {
    return std::any_of(text.begin(), text.end(), [&](const std::string& p) { return p.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("- Đại diện: Ông (bà) Hồ Thị Thu; chức vụ: Giám đốc"));
  EXPECT_TRUE(has("- Đại diện: Ông (bà) ………………; chức vụ: ………………"));
}

}  // namespace
}  // namespace docsvc
