// A fake installation for customization tests: an executable inside an
// application bundle in a fresh temporary folder, announced to the reader as
// the running executable, and helpers to place a customization file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include "GflCustomization.h"
#include "TestEnvironment.h"
#include "TestFramework.h"
#include "TestQtPrinters.h"

namespace test {

class CustomizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureEncodings();  // the system executable path goes through GPathName
    root_ = MakeTempDir("install");
    contents_ = root_ + "/FullNorvik Watchdog.app/Contents";
    std::filesystem::create_directories(contents_ + "/MacOS");
    executable_ = contents_ + "/MacOS/Watchdog";
    WriteFile(executable_, "");
    GflCustomization::SetExecutablePathForTesting(QString::fromStdString(executable_));
  }

  void TearDown() override {
    GflCustomization::SetExecutablePathForTesting(std::nullopt);
    ResetCustomizationForTesting();
  }

  static void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  std::string CustomizationFolder() const { return contents_ + "/Customization"; }
  std::string CustomizationFile() const {
    return CustomizationFolder() + "/WatchdogCustomization.xml";
  }

  // Writes xml as the customization file and loads it as the program does.
  bool LoadXml(const std::string& xml) {
    WriteFile(CustomizationFile(), xml);
    return Load();
  }

  static bool Load() {
    return LoadCustomization(QString::fromLatin1(kGflWatchdogCustomizationFileName),
                             QStringLiteral("FullNorvik"), QStringLiteral("FullNORVIK"), nullptr);
  }

  // A document whose body follows a complete "ProductIdentity".
  static std::string WithIdentity(const std::string& body) {
    return "<Customization><ProductIdentity><CompanyName>Acme</CompanyName>"
           "<ProductName>Flow</ProductName></ProductIdentity>" +
           body + "</Customization>";
  }

  static QString Q(const std::string& text) { return QString::fromStdString(text); }

  std::string root_;
  std::string contents_;
  std::string executable_;
};

}  // namespace test
