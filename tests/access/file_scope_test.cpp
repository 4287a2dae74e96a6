// The file scope in a temporary home: the application's five folders at any
// depth, the web view's data folder, paths outside, symbolic links, and the
// files picked in the save dialog. The temporary home's own name holds glob
// characters, so every case also shows that folder names match literally.
#include "file_scope.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app_folders.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using access_test::ScratchFolder;

constexpr const char* kIdentifier = "vn.dunmarrow.selvaro";

// Sets environment variables for one test and puts the old values back.
class EnvironmentOverride {
 public:
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentOverride() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class FileScopeTest : public ::testing::Test {
 protected:
  FileScopeTest() : root_("ho[m]e*?") {
    env_.set("HOME", (root_.path() / "home").string());
    env_.set("XDG_CONFIG_HOME", (root_.path() / "xdg-config").string());
    env_.set("XDG_DATA_HOME", (root_.path() / "xdg-data").string());
    env_.set("XDG_CACHE_HOME", (root_.path() / "xdg-cache").string());
    folders_ = fw::resolve_app_folders(kIdentifier);
  }

  // The folders as the running application has them, plus links that point out.
  void create_folders() {
    for (const fs::path& p : {folders_.config, folders_.data, folders_.local_data, folders_.cache,
                              folders_.log, fw::webview_data_folder(folders_)}) {
      fs::create_directories(p);
    }
    fs::create_directories(outside());
    access_test::write_file_bytes(outside() / "secret.txt", "secret");
    fs::create_directory_symlink(outside(), folders_.data / "escape-dir");
    fs::create_symlink(outside() / "secret.txt", folders_.data / "escape-file");
    fs::create_directory_symlink(fw::webview_data_folder(folders_), folders_.data / "into-webview");
    fs::create_directory_symlink(folders_.data, outside() / "link-into-data");
    fs::create_directory_symlink(outside(), root_.path() / "linked-outside");
    // Links whose targets do not exist (yet): the place they name is judged.
    fs::create_symlink(outside() / "planted.txt", folders_.data / "dangling-out");
    fs::create_symlink(fw::webview_data_folder(folders_) / "planted.js", folders_.local_data / "dangling-webview");
    fs::create_symlink(folders_.data / "later.json", folders_.config / "dangling-in");
    fs::create_symlink(outside() / "none" / "deeper", folders_.data / "dangling-dir");
  }

  fs::path outside() const { return root_.path() / "outside"; }

  ScratchFolder root_;
  EnvironmentOverride env_;
  fw::AppFolders folders_;
};

enum class Base { config, data, local_data, cache, log, webview, root };

struct PathCase {
  const char* what;
  Base base;
  const char* rest;
  bool allowed;
};

const PathCase kPathCases[] = {
    {"config folder itself", Base::config, "", true},
    {"file in config", Base::config, "settings.json", true},
    {"deep below config", Base::config, "a/b/c/d.json", true},
    {"data folder itself", Base::data, "", true},
    {"deep below data", Base::data, "x/y/z/w.docx", true},
    {"local data folder itself", Base::local_data, "", true},
    {"file in local data", Base::local_data, "cases.json", true},
    {"cache folder itself", Base::cache, "", true},
    {"deep below cache", Base::cache, "thumbs/1/2.png", true},
    {"log folder itself", Base::log, "", true},
    {"file in log", Base::log, "run.log", true},
    {"web view data folder itself", Base::webview, "", false},
    {"register storage below the web view folder", Base::webview,
     "data/localstorage/selvaro_localhost_0.localstorage", false},
    {"anything deep below the web view folder", Base::webview, "a/b/c/d", false},
    {"a name that only begins like the web view folder", Base::local_data, "webkitgtk-old/x.json",
     true},
    {"back into the web view folder through ..", Base::local_data, "sub/../webkitgtk/x", false},
    {"link inside data into the web view folder", Base::data, "into-webview/LocalStorage/x", false},
    {"the link to the web view folder itself", Base::data, "into-webview", false},
    {"link inside data to a folder outside", Base::data, "escape-dir/report.docx", false},
    {"link inside data to a file outside", Base::data, "escape-file", false},
    {"link outside that points into data", Base::root, "outside/link-into-data/x.json", true},
    {"dangling link inside data to a file outside", Base::data, "dangling-out", false},
    {"dangling link into the web view folder", Base::local_data, "dangling-webview", false},
    {"dangling link to a folder outside, a name below it", Base::data, "dangling-dir/x.json", false},
    {"dangling link that stays inside the scope", Base::config, "dangling-in", true},
    {"out of data through ..", Base::data, "../../outside/x.docx", false},
    {"staying in data through ..", Base::data, "sub/../x.json", true},
    {"file outside every folder", Base::root, "outside/report.docx", false},
    {"the XDG folder above config", Base::root, "xdg-config", false},
    {"a sibling folder whose name extends the identifier", Base::root,
     "xdg-config/vn.dunmarrow.selvaro-other/x.json", false},
    {"a sibling folder whose name is a prefix of the identifier", Base::root,
     "xdg-data/vn.dunmarrow.selvar", false},
    {"the home folder", Base::root, "home/report.docx", false},
};

TEST_F(FileScopeTest, AllowsTheApplicationFoldersAndNothingElse) {
  create_folders();
  fw::FileScope scope(folders_);
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.what);
    fs::path base;
    switch (c.base) {
      case Base::config: base = folders_.config; break;
      case Base::data: base = folders_.data; break;
      case Base::local_data: base = folders_.local_data; break;
      case Base::cache: base = folders_.cache; break;
      case Base::log: base = folders_.log; break;
      case Base::webview: base = fw::webview_data_folder(folders_); break;
      case Base::root: base = root_.path(); break;
    }
    fs::path path = std::string(c.rest).empty() ? base : base / c.rest;
    EXPECT_EQ(scope.allows(path), c.allowed) << path;
  }
  EXPECT_FALSE(scope.allows("/etc/passwd"));
  // A NUL byte would cut the path short in the system calls that follow the check.
  EXPECT_FALSE(scope.allows(folders_.data / std::string("x\0/../../../../outside/x", 24)));
  EXPECT_FALSE(scope.allows(folders_.data / std::string("a\0b.json", 8)));
  EXPECT_FALSE(scope.allows("settings.json")) << "relative paths have no place in the scope";
}

TEST_F(FileScopeTest, FoldersThatDoNotExistYetAreAllowedAndTheWebViewFolderStillDenied) {
  fw::FileScope scope(folders_);
  EXPECT_TRUE(scope.allows(folders_.config / "first/run.json"));
  EXPECT_TRUE(scope.allows(folders_.cache));
  EXPECT_FALSE(scope.allows(fw::webview_data_folder(folders_) / "x"));
  EXPECT_FALSE(scope.allows(outside() / "x"));
}

TEST_F(FileScopeTest, APickedFileStaysAllowedForTheRunAndIsForgottenAfterARestart) {
  create_folders();
  fs::path picked = outside() / "Biên bản kiểm tra.docx";
  fw::FileScope scope(folders_);
  EXPECT_FALSE(scope.allows(picked));
  scope.allow_picked_file(picked);
  EXPECT_TRUE(scope.allows(picked));
  EXPECT_TRUE(scope.allows(picked)) << "a second write needs no new dialog";
  EXPECT_FALSE(scope.allows(outside() / "other.docx")) << "only the one file, not its folder";
  EXPECT_FALSE(scope.allows(outside()));
  EXPECT_FALSE(scope.allows(picked.string() + ".bak"));

  fw::FileScope after_restart(folders_);
  EXPECT_FALSE(after_restart.allows(picked));
}

TEST_F(FileScopeTest, APickedNameWithGlobCharactersAllowsOnlyItself) {
  create_folders();
  struct Case {
    const char* picked;
    std::vector<const char*> lookalikes;
  };
  const Case cases[] = {
      {"a[bc].docx", {"ab.docx", "ac.docx"}},
      {"*.docx", {"x.docx", "report.docx"}},
      {"?.json", {"a.json", "b.json"}},
      {"[!x].txt", {"y.txt", "!.txt"}},
      {"b]a[.txt", {"b]a.txt", "ba[.txt"}},
      {"d*r/f.txt", {"dir/f.txt", "door/f.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked);
    fw::FileScope scope(folders_);
    scope.allow_picked_file(outside() / c.picked);
    EXPECT_TRUE(scope.allows(outside() / c.picked));
    for (const char* other : c.lookalikes) EXPECT_FALSE(scope.allows(outside() / other)) << other;
  }
}

TEST_F(FileScopeTest, APickedFileThroughALinkedFolderIsAllowedByBothNames) {
  create_folders();
  fw::FileScope scope(folders_);
  scope.allow_picked_file(root_.path() / "linked-outside" / "report.docx");
  EXPECT_TRUE(scope.allows(root_.path() / "linked-outside" / "report.docx"));
  EXPECT_TRUE(scope.allows(outside() / "report.docx"));
  EXPECT_FALSE(scope.allows(outside() / "other.docx"));
}

TEST_F(FileScopeTest, APickedFileInAFolderNotYetCreatedIsAllowed) {
  create_folders();
  fw::FileScope scope(folders_);
  fs::path picked = outside() / "new" / "deeper" / "report.docx";
  scope.allow_picked_file(picked);
  EXPECT_TRUE(scope.allows(picked));
  EXPECT_FALSE(scope.allows(outside() / "new" / "deeper"));
}

TEST_F(FileScopeTest, ThePickDoesNotOverrideTheWebViewFolder) {
  create_folders();
  fw::FileScope scope(folders_);
  fs::path picked = fw::webview_data_folder(folders_) / "localstorage.sqlite3";
  scope.allow_picked_file(picked);
  EXPECT_FALSE(scope.allows(picked));
}

TEST_F(FileScopeTest, ACancelledDialogAddsNothing) {
  create_folders();
  fw::FileScope scope(folders_);
  // A cancelled dialog answers no path; a relative one must not turn into a
  // file of the working folder either.
  scope.allow_picked_file(fs::path{});
  scope.allow_picked_file("report.docx");
  EXPECT_FALSE(scope.allows(fs::current_path() / "report.docx"));
  EXPECT_FALSE(scope.allows(fs::current_path()));
  EXPECT_FALSE(scope.allows(outside() / "report.docx"));
}

TEST(ForbiddenPathText, CarriesThePathAsReceived) {
  EXPECT_EQ(fw::forbidden_path_text("/tmp/a b/Biên bản.docx"),
            "forbidden path: /tmp/a b/Biên bản.docx");
}

TEST_F(FileScopeTest, FoldersFollowTheXdgBaseDirectories) {
  fs::path home = root_.path() / "home";
  struct Case {
    const char* what;
    std::optional<std::string> config_home, data_home, cache_home;
    fs::path config, data, cache;
  };
  fs::path r = root_.path();
  const Case cases[] = {
      {"all set", (r / "c").string(), (r / "d").string(), (r / "k").string(), r / "c", r / "d",
       r / "k"},
      {"none set", std::nullopt, std::nullopt, std::nullopt, home / ".config",
       home / ".local/share", home / ".cache"},
      {"empty values", "", "", "", home / ".config", home / ".local/share", home / ".cache"},
      {"relative values are ignored", "rel/c", "rel/d", "rel/k", home / ".config",
       home / ".local/share", home / ".cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.set("XDG_CONFIG_HOME", c.config_home);
    env_.set("XDG_DATA_HOME", c.data_home);
    env_.set("XDG_CACHE_HOME", c.cache_home);
    fw::AppFolders f = fw::resolve_app_folders(kIdentifier);
    EXPECT_EQ(f.config, c.config / kIdentifier);
    EXPECT_EQ(f.data, c.data / kIdentifier);
    EXPECT_EQ(f.local_data, c.data / kIdentifier);
    EXPECT_EQ(f.cache, c.cache / kIdentifier);
    EXPECT_EQ(f.log, c.data / kIdentifier / "logs");
    EXPECT_EQ(fw::webview_data_folder(f), c.data / kIdentifier / "webkitgtk");
  }
}

}  // namespace
