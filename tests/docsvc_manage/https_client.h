// A small libcurl client for the tests: plain requests and multipart uploads.
#pragma once

#include <string>
#include <vector>

namespace fixture {

struct Reply {
  bool answered = false;  // false: no HTTP answer (refused, TLS failure, ...)
  long status = 0;
  std::string content_type;
  std::string body;
  std::string error;  // curl's text when not answered
};

struct FormPart {
  std::string name;
  std::string data;
  std::string filename;  // set for a file part
};

struct RequestSpec {
  std::string method = "GET";
  std::string url;
  std::string ca_file;  // trust this certificate for https
  bool path_as_is = false;  // send "../" untouched
  std::string body;
  std::string content_type;
  std::vector<FormPart> form;  // a multipart/form-data body when not empty
};

Reply send(const RequestSpec& spec);

}  // namespace fixture
