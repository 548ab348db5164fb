// GMessage: parameter ownership, concatenation and formatting.
#include "GMessage.h"

#include <vector>

#include "GMeasurementUnit.h"
#include "GPathName.h"
#include "GStringTable.h"

namespace {

// These values must match the kinds listed with GMessageParameter; CopyValue, DeleteValue and
// ParameterText each switch on them, and ids and integers share an int value.
enum ParameterKind {
  kEmptySlot = 0,
  kStringId = 1,
  kInteger = 2,
  kText = 3,
  kPath = 4,
  kNestedMessage = 5,
  kLength = 6,
};

// Decimals of a length parameter before trailing zeros are trimmed.
constexpr int kLengthDecimals = 9;

// A heap copy of a parameter's value; null for an empty slot.
void* CopyValue(int kind, const void* value) {
  switch (kind) {
    case kStringId:
    case kInteger:
      return new int(*static_cast<const int*>(value));
    case kText:
      return new GString(*static_cast<const GString*>(value));
    case kPath:
      return new GPathName(*static_cast<const GPathName*>(value));
    case kNestedMessage:
      return new GMessage(*static_cast<const GMessage*>(value));
    case kLength:
      return new double(*static_cast<const double*>(value));
    // Kind 0 and any unknown kind copy to null, which the callers store as an empty slot.
    default:
      return nullptr;
  }
}

void DeleteValue(int kind, void* value) {
  if (value == nullptr)
    return;
  switch (kind) {
    case kStringId:
    case kInteger:
      delete static_cast<int*>(value);
      break;
    case kText:
      delete static_cast<GString*>(value);
      break;
    case kPath:
      delete static_cast<GPathName*>(value);
      break;
    case kNestedMessage:
      delete static_cast<GMessage*>(value);
      break;
    case kLength:
      delete static_cast<double*>(value);
      break;
    default:
      break;
  }
}

// Owns a parameter value until it is handed to the message.
struct ValueHolder {
  int kind;
  void* value;
  // If inserting into the array throws, the destructor frees the value; Release after a successful
  // insert leaves the value to the message.
  ~ValueHolder() { DeleteValue(kind, value); }
  void* Release() {
    void* v = value;
    value = nullptr;
    return v;
  }
};

GString ParameterText(const GMessageParameter& parameter) {
  GString text;
  if (parameter.value == nullptr)
    return text;
  switch (parameter.kind) {
    case kStringId:
      return GStringTable::GetString(static_cast<unsigned>(*static_cast<int*>(parameter.value)));
    case kInteger:
      return GString(*static_cast<int*>(parameter.value));
    case kText:
      return *static_cast<GString*>(parameter.value);
    case kPath:
      return static_cast<GPathName*>(parameter.value)->GetPathText();
    case kNestedMessage:
      static_cast<GMessage*>(parameter.value)->Format(text);
      return text;
    case kLength:
      // Nine decimals, ten for units above 3 points; e.g. 72 points shown in inches gives 1 in
      // once the trailing zeros are dropped.
      FormatMeasurement(text, *static_cast<double*>(parameter.value), kLengthDecimals);
      return text;
    default:
      return text;
  }
}

}  // namespace

GMessage::GMessage() : id_(0) {}

GMessage::GMessage(int id) : id_(id) {}

GMessage::GMessage(const GString& literal) : id_(0), literal_(literal) {}

GMessage::GMessage(const GMessage& other) : id_(other.id_), literal_(other.literal_) {
  // A destructor does not run when a constructor throws, so the parameters already copied are
  // freed here before rethrowing.
  try {
    CopyParametersFrom(other);
  } catch (...) {
    DeleteParameters();
    throw;
  }
}

GMessage& GMessage::operator=(const GMessage& other) {
  // Without this check DeleteParameters would free other's values before they are copied.
  if (this == &other)
    return *this;
  DeleteParameters();
  id_ = other.id_;
  literal_ = other.literal_;
  CopyParametersFrom(other);
  return *this;
}

GMessage::~GMessage() {
  DeleteParameters();
}

void GMessage::CopyParametersFrom(const GMessage& other) {
  const int count = other.parameters_.GetCount();
  for (int i = 0; i < count; ++i) {
    const GMessageParameter& parameter = other.parameters_[i];
    // An empty slot is copied too, so that later parameters keep their places.
    ValueHolder holder{parameter.kind, CopyValue(parameter.kind, parameter.value)};
    // A null copy, from kind 0 or an unknown kind, is stored as kind 0.
    const int kind = holder.value != nullptr ? parameter.kind : kEmptySlot;
    GMessageParameter copy{kind, holder.value};
    parameters_.InsertAt(parameters_.GetCount(), copy);
    holder.Release();
  }
}

void GMessage::DeleteParameters() {
  while (parameters_.GetCount() > 0) {
    const int last = parameters_.GetCount() - 1;
    // Each parameter is taken out of the array before its value is freed, last first, so the array
    // never holds a freed pointer, even if a removal throws.
    const GMessageParameter parameter = parameters_[last];
    parameters_.RemoveAt(last);
    DeleteValue(parameter.kind, parameter.value);
  }
}

void GMessage::AppendParameter(int kind, void* value) {
  ValueHolder holder{kind, value};
  // A null value is recorded as an empty slot, whatever kind was asked for.
  GMessageParameter parameter{value != nullptr ? kind : kEmptySlot, value};
  parameters_.InsertAt(parameters_.GetCount(), parameter);
  holder.Release();
}

// Each AddParameter copies its argument onto the heap; if that allocation throws, nothing is
// appended.
void GMessage::AddParameter(const GString& text) {
  AppendParameter(kText, new GString(text));
}

void GMessage::AddParameter(const GPathName& path) {
  AppendParameter(kPath, new GPathName(path));
}

void GMessage::AddParameter(const GMessage& message) {
  AppendParameter(kNestedMessage, new GMessage(message));
}

void GMessage::AddParameter(int value) {
  AppendParameter(kInteger, new int(value));
}

void GMessage::AddParameter(double points) {
  AppendParameter(kLength, new double(points));
}

void GMessage::AddStringIdParameter(int id) {
  AppendParameter(kStringId, new int(id));
}

void GMessage::AddEmptyParameterForTesting() {
  AppendParameter(kEmptySlot, nullptr);
}

// Parameters are ignored, so a message with only parameters counts as empty and Append replaces it
// or leaves it unchanged.
bool GMessage::IsEmpty() const {
  return id_ == 0 && literal_.IsEmpty();
}

GMessage& GMessage::Append(const GMessage& other) {
  if (IsEmpty()) {
    // Copy first: other may be this message or nested inside it.
    GMessage copy(other);
    *this = copy;
    return *this;
  }
  if (other.IsEmpty())
    return *this;

  // Both sides become nested parameters formatted on their own, so a %2 in this message's text is
  // not filled from other: if this formats as "50%2" and other as "x", the result is "50%2x".
  GMessage joined(GString("%1%2"));
  joined.AddParameter(*this);
  joined.AddParameter(other);
  *this = joined;
  return *this;
}

void GMessage::Format(GString& out) const {
  // A non-zero id wins, and the literal is then not used.
  out = id_ != 0 ? GStringTable::GetString(static_cast<unsigned>(id_)) : literal_;
  const int count = parameters_.GetCount();
  // With no parameters the template is returned as it is, so its %n places stay as written.
  if (count == 0)
    return;

  // Every parameter, an empty slot included, fills the place of its number.
  std::vector<GString> texts;
  texts.reserve(count);
  for (int i = 0; i < count; ++i)
    texts.push_back(ParameterText(parameters_[i]));
  GArray<const GString*> arguments;
  for (const GString& text : texts)
    arguments.InsertAt(arguments.GetCount(), &text);
  GString result(out);
  result.Format(arguments);
  out = result;
}

GString GMessage::GetText() const {
  GString text;
  Format(text);
  return text;
}
