// Fuzz entry: the customization file of a private install tree, loaded as
// the program loads it, then every accessor asked.
#include <filesystem>
#include <fstream>
#include <string>

#include <QString>

#include "FuzzEntries.h"
#include "GflCustomization.h"

namespace {

// The install tree: the executable, and below "Customization" the files the
// complete customization refers to.
struct InstallTree {
  // Builds the tree under the scratch folder: the executable and each file named in the list get a
  // single newline, so they exist and are non-empty, while the customization file is left for each
  // input to write.
  InstallTree() {
    const std::string contents = fuzz::ScratchFolder() + "/install/Product.app/Contents";
    executable = contents + "/MacOS/Watchdog";
    customizationFile = contents + "/Customization/" + kGflWatchdogCustomizationFileName;
    std::filesystem::create_directories(contents + "/MacOS");
    std::filesystem::create_directories(contents + "/Customization");
    std::ofstream(executable).put('\n');
    for (const char* name : {"wizard.flow", "help.html", "readme.txt", "icon.png", "splash.png",
                             "about.png", "prefs.prefs"})
      std::ofstream(contents + "/Customization/" + name).put('\n');
  }

  std::string executable;
  std::string customizationFile;
};

}  // namespace

int FuzzCustomizationReader(const uint8_t* data, size_t size) {
  // Static, so the folders and files are made on the first input only and each later input just
  // rewrites the customization file.
  static const InstallTree tree;
  {
    // Truncating keeps no bytes of an earlier, longer input.
    std::ofstream file(tree.customizationFile, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fuzz::Check(file.good(), "the customization file is written");
  }
  // Set before the customization object exists and cleared after its block ends, so the override
  // covers only this input.
  GflCustomization::SetExecutablePathForTesting(QString::fromStdString(tree.executable));
  {
    GflCustomization customization(QStringLiteral("FullNorvik"), QStringLiteral("FullNORVIK"),
                                   nullptr);
    customization.Load(QString::fromLatin1(kGflWatchdogCustomizationFileName));
    // The five kinds 0 to 4 are each asked; results are discarded, since only a crash or sanitizer
    // report counts.
    for (int kind = 0; kind <= 4; ++kind) {
      customization.GetCompanyName(kind);
      customization.GetProductName(kind);
      customization.GetDesignerName(kind);
      customization.GetServerName(kind);
      customization.GetWatchdogName(kind);
    }
    customization.GetWatchdogPort();
    customization.GetServerPort();
  }
  GflCustomization::SetExecutablePathForTesting(std::nullopt);
  return 0;
}
