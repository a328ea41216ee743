// The PDF and PNG export commands: what the page may hand over (a bounded
// document, a bare file name with the format's extension, a size in pixels),
// and that a good call reaches the backend and answers where the file went.
#include <gtest/gtest.h>

#include <string>

#include "lib/export_document.hpp"
#include "support/shell.hpp"

namespace {

using sw::fw::json;
using sw::test::ShellApp;

TEST(ExportDocument, RefusesWhatThePageMayNotAskFor) {
  const std::string refused_name = "not a file name for the export";
  const std::string refused_size = "not a size for the export";
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Each row has a single fault, so the expected text does not depend on the order of the checks.
  // Numbers travel as strings: pageSize is two plain positive integers around an x, width is just
  // one. That rules out 0x600, -8x600, 8e2x600 and a leading space, while 99999 is above what a
  // side may measure. A name of 241 letters plus .pdf comes to 245 bytes and is too long.
  const Case cases[] = {
      {"export_pdf",
       {{"html", std::string(sw::MAX_EXPORT_DOCUMENT + 1, 'a')}, {"fileName", "a.pdf"}},
       "the export document is too long"},
      {"export_pdf", {{"html", ""}, {"fileName", "a.pdf"}}, "the export document is empty"},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "../a.pdf"}}, refused_name},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "/tmp/a.pdf"}}, refused_name},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a\\b.pdf"}}, refused_name},
      {"export_pdf", {{"html", "<p>"}, {"fileName", ".pdf"}}, refused_name},
      {"export_pdf", {{"html", "<p>"}, {"fileName", ".hidden.pdf"}}, refused_name},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a\n.pdf"}}, refused_name},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a.png"}}, refused_name},
      {"export_png", {{"html", "<p>"}, {"fileName", "a.pdf"}, {"width", "1080"}}, refused_name},
      {"export_pdf", {{"html", "<p>"}, {"fileName", std::string(241, 'a') + ".pdf"}}, refused_name},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a.pdf"}, {"pageSize", "800"}}, refused_size},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a.pdf"}, {"pageSize", "800x"}}, refused_size},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a.pdf"}, {"pageSize", "0x600"}}, refused_size},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a.pdf"}, {"pageSize", "-8x600"}}, refused_size},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a.pdf"}, {"pageSize", "800x99999"}}, refused_size},
      {"export_pdf", {{"html", "<p>"}, {"fileName", "a.pdf"}, {"pageSize", "8e2x600"}}, refused_size},
      {"export_png", {{"html", "<p>"}, {"fileName", "a.png"}, {"width", "1080x20"}}, refused_size},
      {"export_png", {{"html", "<p>"}, {"fileName", "a.png"}, {"width", " 1080"}}, refused_size},
  };
  ShellApp shell;
  for (const auto& c : cases) {
    // The first row's document exceeds MAX_EXPORT_DOCUMENT, so the trace keeps no more than 120
    // bytes of the arguments.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump().substr(0, 120));
    const auto answer = shell->call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
  }
  // One shell serves all rows, so a single refused call that still reached the backend would show
  // here.
  EXPECT_TRUE(shell->rendered.empty());
}

TEST(ExportDocument, AGoodCallReachesTheBackendAndAnswersWhereTheFileWent) {
  ShellApp shell;
  // Exactly the limit, where the refused row has one byte more: the bound itself is allowed.
  const std::string html(sw::MAX_EXPORT_DOCUMENT, 'a');
  auto pdf = shell->call("export_pdf", {{"html", html}, {"fileName", "周报_2026-07-20-2026-07-26.pdf"}});
  ASSERT_TRUE(pdf.ok) << pdf.error;
  // The folder comes from the context's download_dir, not from the page, and a name outside ASCII
  // comes back unchanged.
  EXPECT_EQ(pdf.value, json({{"folder", shell->context().download_dir}, {"name", "周报_2026-07-20-2026-07-26.pdf"}}));
  auto gantt = shell->call("export_pdf", {{"html", "<p>"}, {"fileName", "甘特图.pdf"}, {"pageSize", "2400x900"}});
  ASSERT_TRUE(gantt.ok) << gantt.error;
  auto png = shell->call("export_png", {{"html", "<p>"}, {"fileName", "周报_1080x1440.png"}, {"width", "1080"}});
  ASSERT_TRUE(png.ok) << png.error;

  ASSERT_EQ(shell->rendered.size(), 3u);
  // Taken after the last call, because a further entry in rendered could move the earlier ones and
  // leave this reference dangling.
  const auto& a4 = shell->rendered[0];
  EXPECT_EQ(a4.format, sw::fw::RenderFormat::Pdf);
  EXPECT_EQ(a4.html.size(), html.size());
  // Without pageSize the width stays unset instead of getting a number. In the next entry 2400x900
  // has been split into width 2400 and page_height 900.
  EXPECT_FALSE(a4.width.has_value());
  EXPECT_EQ(shell->rendered[1].width, 2400);
  EXPECT_EQ(shell->rendered[1].page_height, 900);
  EXPECT_EQ(shell->rendered[2].format, sw::fw::RenderFormat::Png);
  EXPECT_EQ(shell->rendered[2].width, 1080);
  // The page sent no scale; the command adds 2 for the PNG and leaves the width at the 1080 asked
  // for.
  EXPECT_EQ(shell->rendered[2].scale, 2);
}

TEST(ExportDocument, ABackendFailureReachesThePage) {
  ShellApp shell;
  // Unlike a failing opener in open_url, a failing backend rejects the call, with its text passed
  // on unchanged.
  shell->render_error = "disk full";
  const auto answer = shell->call("export_pdf", {{"html", "<p>"}, {"fileName", "a.pdf"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "disk full");
}

}  // namespace
