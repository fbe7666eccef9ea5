// The main window as start-up leaves it, with a connection table the test
// chooses, in a fresh temporary folder (with a blank in its path).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/icmp_fake.h"
#include "program_fixture.h"
#include "startup/Unit1.h"
#include "state/RunState.h"

struct TestConn {
  std::string name;
  std::string ip;
  bool checked;
};

class MainWindowTest : public ::testing::Test {
 protected:
  static constexpr const char* kDump = "pushd interface ip\r\npopd\r\n";

  void SetUp() override {
    headless::Reset();
    ResetRunState();
    headless::ResetEcho();
    ui::app::SetTitle("Nelvora");
    char tmpl[] = "/tmp/nelvora switch XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    tempDir_ = dir_ + "/";
    // Constructed as start-up does it, over a sample listing; whatever
    // start-up found or showed is then put aside, so the tests do not depend on it.
    testsupport::ServeListing(tempDir_);
    form_ = std::make_unique<TfrmMain>();
    ResetRunState();
    rs.frmMain = form_.get();
    rs.TempDir = tempDir_;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
    // This run's dump ended and left the way back.
    rs.DumpEnded = true;
    std::ofstream(tempDir_ + "restore.txt", std::ios::binary) << kDump;
    headless::Boxes().clear();
    headless::Starts().clear();
    headless::Sleeps().clear();
    headless::OnStart(nullptr);
    headless::ResetEcho();
    while (form_->lstNetConn.Count() > 0) form_->lstNetConn.Delete(0);
    form_->btnStart.SetCaption("Запустить");
    form_->btnStart.SetEnabled(true);
    form_->btnReport.SetEnabled(false);
    form_->tmrMain.SetEnabled(false);
  }

  void TearDown() override {
    form_.reset();
    ResetRunState();
    headless::Reset();
    headless::ResetEcho();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  TfrmMain& form() { return *form_; }

  // Fills the connection table and the list; a checked connection carries its mark.
  void SetConnections(const std::vector<TestConn>& conns) {
    rs.ConnCount = static_cast<uint8_t>(conns.size());
    for (std::size_t k = 0; k < conns.size(); ++k) {
      std::size_t slot = k + 1;
      rs.ConnNames[slot] = conns[k].name;
      rs.ConnIPs[slot] = conns[k].ip;
      rs.ConnMarks[slot] = conns[k].checked ? std::to_string(slot) : "";
      form_->lstNetConn.Add(conns[k].name);
      form_->lstNetConn.SetChecked(k, conns[k].checked);
    }
  }

  std::string ScriptPath() const { return tempDir_ + "newnetsh.cmd"; }
  // The command line that starts a working script.
  std::string ScriptStart(const std::string& file) const {
    return "\"C:\\WINDOWS\\system32\\cmd.exe\" /d /c \"\"" + tempDir_ + file + "\"\"";
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_, tempDir_;
  std::unique_ptr<TfrmMain> form_;
};
