/*
 * Checks the URL and path grants. It covers which schemes check_url_for_opening lets the system
 * open, that check_url_for_http takes only plain http, and that PickedPaths allows only the exact
 * absolute paths a dialog returned.
 */
#include "host_services/grants.hpp"

#include <gtest/gtest.h>

namespace kx4800::platform::shell {
namespace {

TEST(UrlGrants, OpeningAcceptsOnlyTheGrantedSchemes) {
  struct Case {
    const char* url;
    bool opens;
  };
  // The scheme must match exactly at the very start: upper-case HTTP and a leading space are
  // refused, and vscode needs the // form.
  for (const Case& c : {Case{"mailto:support@example.com?subject=KX4800", true}, Case{"tel:+4912345", true},
                        Case{"http://192.168.77.2/", true}, Case{"https://example.com/docs", true},
                        Case{"vscode://vscode-remote/ssh-remote+root@192.168.77.2:2222/workspace", true},
                        Case{"ftp://example.com/file", false}, Case{"file:///etc/passwd", false},
                        Case{"javascript:alert(1)", false}, Case{"kx4800://localhost/index.html", false},
                        Case{"HTTP://example.com/", false}, Case{" https://example.com/", false},
                        Case{"vscode:extension/x", false}, Case{"", false}}) {
    auto check = check_url_for_opening(c.url);
    EXPECT_EQ(check.has_value(), c.opens) << c.url;
    if (!check) {
      EXPECT_NE(check.error().find("not allowed"), std::string::npos);
    }
  }
}

TEST(UrlGrants, HttpThroughTheProgramTakesOnlyPlainHttp) {
  EXPECT_TRUE(check_url_for_http("http://192.168.77.2:8080/api/v1/management/info").has_value());
  // Each refusal must quote the URL it refused.
  for (const char* refused : {"https://example.com/", "ftp://example.com/", "file:///etc/passwd",
                              "vscode://x", "mailto:a@b", "httpx://host/"}) {
    auto check = check_url_for_http(refused);
    ASSERT_FALSE(check.has_value()) << refused;
    EXPECT_NE(check.error().find(refused), std::string::npos) << check.error();
  }
}

TEST(PickedPathGrants, OnlyPathsADialogReturnedAreAllowed) {
  PickedPaths picked;
  // A PickedPaths with nothing added refuses every path.
  EXPECT_FALSE(picked.check("write_text_file", "/tmp/calibration.json").has_value());
  picked.add("/tmp/reports/calibration.json");
  // add accepts a relative path, but the case below shows it never matches later.
  picked.add("relative/ignored.json");
  struct Case {
    const char* path;
    bool allowed;
  };
  // A "." component is ignored, but any ".." is refused even when it leads back to the picked
  // file. Extensions, parent folders and children of a picked path do not match.
  for (const Case& c :
       {Case{"/tmp/reports/calibration.json", true}, Case{"/tmp/reports/./calibration.json", true},
        Case{"/tmp/other/../reports/calibration.json", false},
        Case{"/tmp/reports/../reports/calibration.json", false},
        Case{"/tmp/reports/calibration.json.bak", false}, Case{"/tmp/reports", false},
        Case{"/tmp/reports/calibration.json/child", false}, Case{"relative/ignored.json", false},
        Case{"/etc/passwd", false}}) {
    auto check = picked.check("write_text_file", c.path);
    EXPECT_EQ(check.has_value(), c.allowed) << c.path;
  }
  auto refused = picked.check("write_text_file", "/etc/passwd");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "write_text_file on /etc/passwd is not allowed: the path was not picked in a file dialog during "
            "this run");
  // A ".." gets its own refusal text, separate from the not-picked text.
  auto climbing = picked.check("write_text_file", "/tmp/link/../reports/calibration.json");
  ASSERT_FALSE(climbing.has_value());
  EXPECT_EQ(
      climbing.error(),
      "write_text_file on /tmp/link/../reports/calibration.json is not allowed: the path holds a \"..\" "
      "component");
}

}  // namespace
}  // namespace kx4800::platform::shell
