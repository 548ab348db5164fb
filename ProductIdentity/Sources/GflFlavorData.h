// GflFlavorData: the running program's identity (names, application code,
// version numbers, release type, build date), published into the string
// tables, and the process-wide record.
#pragma once

#include <optional>

#include "GBuffer.h"
#include "GPathName.h"
#include "GString.h"

class GDateTime;

// Message ids under which the record publishes its texts in the "Neutral"
// table.
inline constexpr unsigned kFlavorFullNameId = 2000000;
inline constexpr unsigned kFlavorShortNameId = 2000001;
inline constexpr unsigned kFlavorApplicationCodeId = 2000002;
inline constexpr unsigned kFlavorVersionTextId = 2000003;
inline constexpr unsigned kFlavorExtraTextId = 2000008;
inline constexpr unsigned kFlavorFullNameAgainId = 2000009;
inline constexpr unsigned kFlavorVersionTextAgainId = 2000010;

// Release types.
inline constexpr int kReleaseTypeAlpha = 1;
inline constexpr int kReleaseTypeBeta = 2;
inline constexpr int kReleaseTypeReleaseCandidate = 3;
inline constexpr int kReleaseTypeFinal = 4;

// The release word and the build date fixed when the program is built.
extern const char kGflReleaseWord[];
extern const char kGflBuildDate[];

// The release type a release word stands for, compared without case: "alpha"
// 1, "beta" 2, "rc" 3, any other word (the empty one included) 4.
int ReleaseTypeFromWord(const char* word);

// The names are byte strings read as UTF-8 text. Built and published on one
// thread; afterwards the getters may be called from any thread.
class GflFlavorData {
 public:
  // Copies every argument, then publishes the texts (Publish).
  GflFlavorData(const GBuffer& fullName,
                const GBuffer& name,
                const GBuffer& shortName,
                const GBuffer& fourthName,
                const GBuffer& applicationCode,
                int majorVersion,
                int updateVersion,
                int releaseType,
                int releaseTypeNumber,
                int buildNumber,
                int flavorId,
                const GString& extraText)
      : fullName_(fullName),
        name_(name),
        shortName_(shortName),
        fourthName_(fourthName),
        applicationCode_(applicationCode),
        majorVersion_(majorVersion),
        updateVersion_(updateVersion),
        releaseType_(releaseType),
        releaseTypeNumber_(releaseTypeNumber),
        buildNumber_(buildNumber),
        extraText_(extraText),
        flavorId_(flavorId) {
    Publish();
  }
  // Writes the language files when their marker is present (see
  // GStringTable::DumpStringFiles), with the full name as the run name.
  // Never throws.
  virtual ~GflFlavorData();
  GflFlavorData(const GflFlavorData&) = delete;
  GflFlavorData& operator=(const GflFlavorData&) = delete;

  virtual int GetMajorVersion() const;
  // In hundredths: 300 is update 3.
  virtual int GetUpdateVersion() const;
  virtual int GetReleaseType() const;
  virtual int GetBuildNumber() const;
  virtual int GetReleaseTypeNumber() const;
  // The build date ("Feb 23 2011 23:20:19"), ASCII.
  virtual void GetBuildDate(GString& out) const;
  // The later of the executable's modification and creation dates. Throws
  // GSimpleException 40068 for a relative path, the file system's exception
  // when a date cannot be read.
  virtual void GetApplicationDate(GDateTime& out) const;
  virtual int GetFlavorId() const;
  virtual void GetFullName(GString& out) const;
  virtual void GetName(GString& out) const;
  virtual void GetShortName(GString& out) const;
  virtual void GetShortNameBuffer(GBuffer& out) const;
  virtual void GetApplicationCode(GString& out) const;
  // Replaces the application code and publishes again: ids already
  // registered keep their first texts, the string-file prefix changes.
  virtual void SetApplicationCode(const GBuffer& code);

  // "09, update 3", then " Alpha n", " Beta n" or " RC n" by release type.
  void GetVersionText(GString& out) const;
  // Adds the names, the code, the version text and the extra text to the
  // "Neutral" table (the first text under an id stays) and makes the
  // application code the string-file prefix.
  void Publish();

  // Replaces the executable whose dates GetApplicationDate reads; nullopt
  // restores the special folder.
  static void SetModulePathForTesting(std::optional<GPathName> path);

 private:
  GBuffer fullName_;
  GBuffer name_;
  GBuffer shortName_;
  GBuffer fourthName_;
  GBuffer applicationCode_;
  int majorVersion_;
  int updateVersion_;
  int releaseType_;
  int releaseTypeNumber_;
  int buildNumber_;
  GString extraText_;
  int flavorId_;
};

// The installed record, or null.
GflFlavorData* GetFlavorData();

// Installs record (null uninstalls) and deletes the one installed before.
// The record is owned from then on.
void SetFlavorData(GflFlavorData* record);
