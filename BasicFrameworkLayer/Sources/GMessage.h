// GMessage: a user-visible text by message id or as a literal, with typed
// parameters that fill its %1, %2, ... places when it is formatted.
#pragma once

#include "GArray.h"
#include "GString.h"

class GPathName;

// One parameter of a message: its kind and a heap value owned by the message.
// Kinds: 0 empty slot (no value, formats to nothing but keeps its place),
// 1 message id (int), 2 integer (int), 3 text (GString), 4 path (GPathName),
// 5 nested message (GMessage), 6 length in points (double).
struct GMessageParameter {
  int kind;
  void* value;
};

// A value type: copies are deep and independent. Texts are looked up and
// parameters converted only when the message is formatted, in the string
// tables current at that time. Not synchronised: one thread changes a
// message at a time.
class GMessage {
 public:
  // The empty message: no id, empty literal, no parameters.
  GMessage();
  // The registered text of id.
  explicit GMessage(int id);
  // A literal text.
  explicit GMessage(const GString& literal);
  GMessage(const GMessage& other);
  GMessage& operator=(const GMessage& other);
  ~GMessage();

  // Append a parameter that fills the next place. Each keeps its own copy of
  // the argument; a failed allocation leaves the message unchanged.
  void AddParameter(const GString& text);
  void AddParameter(const GPathName& path);
  void AddParameter(const GMessage& message);
  void AddParameter(int value);       // decimal digits
  void AddParameter(double points);   // a length in the user's unit
  void AddStringIdParameter(int id);  // the registered text of id

  // True when there is no id and the literal is empty, whatever the
  // parameters.
  bool IsEmpty() const;

  // Concatenation: an empty message becomes a copy of other; appending an
  // empty message changes nothing; otherwise the result formats as this
  // message's text immediately followed by other's.
  GMessage& Append(const GMessage& other);

  // Writes the formatted text into out: the template (the registered text of
  // the id, or the literal) with each parameter substituted for its place.
  // Places beyond the parameters stay as written; inserted text is not
  // scanned again.
  void Format(GString& out) const;
  // The formatted text.
  GString GetText() const;

  // Appends an empty slot (kind 0).
  void AddEmptyParameterForTesting();

 private:
  void CopyParametersFrom(const GMessage& other);
  void DeleteParameters();
  // Appends a parameter whose value the message then owns; deletes the value
  // when the append fails.
  void AppendParameter(int kind, void* value);

  int id_;
  GString literal_;
  GArray<GMessageParameter> parameters_;
};
