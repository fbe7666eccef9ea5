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
    headless::ResetEcho();
    ui::app::SetTitle("Nelvora");
    char tmpl[] = "/tmp/nelvora switch XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    tempDir_ = dir_ + "/";
    // Start-up as on a subscriber's machine, over a sample listing; its dump
    // is this run's way back. The tests then choose the connections.
    testsupport::ServeListing(tempDir_);
    form_ = std::make_unique<TfrmMain>(rs);
    ASSERT_TRUE(headless::Boxes().empty());
    ASSERT_TRUE(rs.DumpEnded);
    std::ofstream(tempDir_ + "restore.txt", std::ios::binary) << kDump;
    // What the harness recorded during start-up is not the tests' concern.
    headless::Boxes().clear();
    headless::Starts().clear();
    headless::Sleeps().clear();
    headless::OnStart(nullptr);
  }

  void TearDown() override {
    form_.reset();
    headless::Reset();
    headless::ResetEcho();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  TfrmMain& form() { return *form_; }

  // Puts the test's connections in place of the sample's, in the table and
  // the list; a checked connection carries its mark.
  void SetConnections(const std::vector<TestConn>& conns) {
    while (form_->lstNetConn.Count() > 0) form_->lstNetConn.Delete(0);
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

  // The placeholder start-up leaves in newnetsh.cmd until a switch-over writes it.
  static constexpr const char* kPlaceholderScript = " \r\n";

  // A Start that changed nothing: no switch-over begun, the script as
  // start-up left it, nothing run, no countdown, Start still enabled.
  void ExpectNothingSwitched() {
    EXPECT_FALSE(rs.SwitchStarted);
    EXPECT_FALSE(rs.CheckPending);
    EXPECT_FALSE(rs.SwitchInProgress);
    EXPECT_EQ(rs.SwitchedCount, 0);
    EXPECT_EQ(rs.SwitchedIPs, "");
    EXPECT_EQ(ReadAll(ScriptPath()), kPlaceholderScript);
    EXPECT_TRUE(headless::Starts().empty());
    EXPECT_FALSE(form_->tmrMain.Enabled());
    EXPECT_TRUE(form_->btnStart.Enabled());
  }

  std::string dir_, tempDir_;
  RunState rs;  // the run's shared state, fresh for each test
  std::unique_ptr<TfrmMain> form_;
};
