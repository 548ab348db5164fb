// GflCustomization: the built-in names, the name accessors by kind, the port
// accessors and the process-wide object with its fallback name functions.
#include "GflCustomization.h"

#include <atomic>

namespace {

std::atomic<GflCustomization*> gCustomization{nullptr};

// The object that answers before any load: never destroyed, so that it can
// be read at any time, also during exit.
const GflCustomization& BuiltInCustomization() {
  // A function-local static is initialized once, even when threads race on the first call. Its
  // argv is null, so its executable lookup relies on the system's answer alone.
  static const GflCustomization* builtIn =
      new GflCustomization(QString::fromLatin1(kGflBuiltInProductName),
                           QString::fromLatin1(kGflBuiltInUpperProductName), nullptr);
  return *builtIn;
}

// text followed by suffix; empty when text is empty.
QString WithSuffix(const QString& text, const char* suffix) {
  // Used for kinds 2 and 3, whose record text may be empty. "X" gives "X Watchdog", while an empty
  // name stays empty so that WithFallback can move on to the fallback kind.
  return text.isEmpty() ? QString() : text + QLatin1String(suffix);
}

// Parses base-10 text and accepts only 1..65535. "8080" gives 8080, while "0", "70000" and "abc"
// all give 0, so 0 stands for any missing or unusable port.
uint16_t PortFromText(const QString& text) {
  bool ok = false;
  const unsigned port = text.toUInt(&ok, 10);
  return ok && port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

// serviceName_ is built from the built-in product name passed in here, not from the record, so
// Load never changes it.
GflCustomization::GflCustomization(const QString& productName,
                                   const QString& upperProductName,
                                   const char* const* argv)
    : defaultCompanyName_(QStringLiteral("Corvane")),
      productName_(productName),
      upperProductName_(upperProductName),
      argv_(argv),
      serviceName_(productName + QLatin1String(" Service")) {}

GflCustomization::~GflCustomization() = default;

// Kind 1 and the default give the same text, because the constructor initializes
// defaultCompanyName_ to that same literal.
QString GflCustomization::GetCompanyName(int kind) const {
  switch (kind) {
    case 0:
      return QStringLiteral("Quorvel Software");
    case 1:
      return QStringLiteral("Corvane");
    case 2:
      return settings_.companyName;
    case 3:
      return settings_.internalCompanyName;
    default:
      return defaultCompanyName_;
  }
}

// Kind 1 has no case of its own and falls to the default, the built-in name.
QString GflCustomization::GetProductName(int kind) const {
  switch (kind) {
    case 0:
      return upperProductName_;
    case 2:
      return settings_.productName;
    case 3:
      return settings_.internalProductName;
    default:
      return productName_;
  }
}

QString GflCustomization::GetDesignerName(int kind) const {
  switch (kind) {
    case 0:
      return upperProductName_ + QLatin1String(" Designer");
    case 2:
      return settings_.productName;
    case 3:
      return settings_.internalProductName;
    default:
      return productName_ + QLatin1String(" Designer");
  }
}

QString GflCustomization::GetServerName(int kind) const {
  switch (kind) {
    case 0:
      return upperProductName_ + QLatin1String(" Server");
    case 2:
      return WithSuffix(settings_.productName, " Service");
    case 3:
      return WithSuffix(settings_.internalProductName, " Service");
    default:
      return productName_ + QLatin1String(" Server");
  }
}

QString GflCustomization::GetWatchdogName(int kind) const {
  switch (kind) {
    case 0:
      return upperProductName_ + QLatin1String(" Watchdog");
    case 2:
      return WithSuffix(settings_.productName, " Watchdog");
    case 3:
      return WithSuffix(settings_.internalProductName, " Watchdog");
    default:
      return productName_ + QLatin1String(" Watchdog");
  }
}

uint16_t GflCustomization::GetWatchdogPort() const {
  return PortFromText(settings_.watchdogPortNumber);
}

uint16_t GflCustomization::GetServerPort() const {
  return PortFromText(settings_.serverPortNumber);
}

bool LoadCustomization(const QString& fileName,
                       const QString& productName,
                       const QString& upperProductName,
                       const char* const* argv) {
  // Installed before the read: the object stays whatever the read gives.
  auto* customization = new GflCustomization(productName, upperProductName, argv);
  // The exchange installs the new object and hands back the previous one in one step, and only
  // that previous one is deleted. The read then runs on the installed object, so a failed read
  // leaves whatever it filled in place.
  delete gCustomization.exchange(customization, std::memory_order_acq_rel);
  return customization->Load(fileName);
}

const GflCustomization& GetCustomization() {
  const GflCustomization* customization = gCustomization.load(std::memory_order_acquire);
  // The acquire load pairs with the acq_rel exchanges, so a reader that sees the pointer also sees
  // the fully constructed object.
  return customization != nullptr ? *customization : BuiltInCustomization();
}

void ResetCustomizationForTesting() {
  delete gCustomization.exchange(nullptr, std::memory_order_acq_rel);
}

namespace {

// Example: GetCustomizedServerName(2, 1) with an empty record product name gets an empty kind-2
// answer. It then returns the kind-1 answer, the built-in product name plus " Server".
QString WithFallback(QString (GflCustomization::*accessor)(int) const, int kind, int fallbackKind) {
  const GflCustomization& customization = GetCustomization();
  QString name = (customization.*accessor)(kind);
  // The fallback is taken only for empty text, and its answer is returned as it is, even when it
  // is empty too.
  if (name.isEmpty())
    name = (customization.*accessor)(fallbackKind);
  return name;
}

}  // namespace

QString GetCustomizedCompanyName(int kind, int fallbackKind) {
  return WithFallback(&GflCustomization::GetCompanyName, kind, fallbackKind);
}

QString GetCustomizedProductName(int kind, int fallbackKind) {
  return WithFallback(&GflCustomization::GetProductName, kind, fallbackKind);
}

QString GetCustomizedDesignerName(int kind, int fallbackKind) {
  return WithFallback(&GflCustomization::GetDesignerName, kind, fallbackKind);
}

QString GetCustomizedServerName(int kind, int fallbackKind) {
  return WithFallback(&GflCustomization::GetServerName, kind, fallbackKind);
}

QString GetCustomizedWatchdogName(int kind, int fallbackKind) {
  return WithFallback(&GflCustomization::GetWatchdogName, kind, fallbackKind);
}
