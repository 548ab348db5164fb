// Shared set-up of the watchdog's start-up tests: a private data and config
// folder per test, a private install tree for the customization file, the
// framework's texts, and fresh singletons (preferences, customization,
// diagnostic stream, log file).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GDateTime.h"
#include "GEncoding.h"
#include "GFileSystem.h"
#include "GFrameworkStrings.h"
#include "GNVDump.h"
#include "GNVLogFile.h"
#include "GNVPreferences.h"
#include "GString.h"
#include "GStringTable.h"
#include "GflCustomization.h"
#include "TestEnvironment.h"
#include "TestFramework.h"
#include "TestText.h"

namespace watchdog_test {

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFileText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Points QSettings' user scope at folder, and makes the preferences find
// the files of the Qt settings there.
inline void SetQtSettingsFolder(const std::string& folder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder));
  GNVPreferences::QtSettingsPathChangedForTesting();
}

inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return 0;
  return st.st_mode & 07777;
}

class WatchdogStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureEncodings();
    GStringTable::InitDefaultTables();
    RegisterExceptionStrings();
    RegisterDateTimeStrings();
    root_ = test::MakeTempDir("start");
    environment_.emplace();
    environment_->Set("XDG_DATA_HOME", root_ + "/data");
    environment_->Set("XDG_CONFIG_HOME", root_ + "/config");
    std::filesystem::create_directories(root_ + "/data");
    std::filesystem::create_directories(root_ + "/config");
    GFileSystem::ClearSpecialFolderCache();
    SetQtSettingsFolder(root_ + "/config");
    // The customization file lies in <install>/Customization.
    WriteFileText(root_ + "/install/bin/Watchdog", "");
    GflCustomization::SetExecutablePathForTesting(
        QString::fromStdString(root_ + "/install/bin/Watchdog"));
    ResetCustomizationForTesting();
    GNVPreferences::ResetForTesting();
    GNVDump::ResetForTesting();
    CloseLogFile();
    oldMask_ = ::umask(022);
    oldCout_ = std::cout.rdbuf(captured_.rdbuf());
  }

  void TearDown() override {
    std::cout.rdbuf(oldCout_);
    ::umask(oldMask_);
    CloseLogFile();
    GNVDump::ResetForTesting();
    GNVPreferences::ResetForTesting();
    ResetCustomizationForTesting();
    GflCustomization::SetExecutablePathForTesting(std::nullopt);
    GDateTime::SetClockForTesting(nullptr);
    environment_.reset();
    GFileSystem::ClearSpecialFolderCache();
  }

  // The watchdog's folder with the built-in names.
  std::string Folder() const { return root_ + "/data/Corvane/FullNorvik Watchdog"; }
  // The server's Qt settings file with the built-in names.
  std::string QtSettingsFile() const { return root_ + "/config/Corvane/FullNorvik Designer.conf"; }
  std::string CustomizationFile() const {
    return root_ + "/install/Customization/WatchdogCustomization.xml";
  }
  std::string Captured() const { return captured_.str(); }

  std::string root_;
  std::optional<test::ScopedEnv> environment_;
  mode_t oldMask_ = 022;
  std::stringstream captured_;
  std::streambuf* oldCout_ = nullptr;
};

}  // namespace watchdog_test
