// GCommandArgs: the program's arguments as normalised text strings, and the
// path of the program's executable.
#pragma once

#include <QString>

#include "GArray.h"
#include "GNonCopyable.h"
#include "GString.h"

// Holds the arguments, argv[0] first, in command-line order.
class GCommandArgsImp : private GNonCopyable {
 public:
  GCommandArgsImp();
  virtual ~GCommandArgsImp();

  // Drops empty arguments, keeping the order of the others, strips one
  // pair of double quotes from an argument of more than two characters that
  // starts and ends with one, and with `unescape` resolves the backslash
  // escapes \" \' \\ \t \n. Every kept argument ends up in the Unicode
  // encoding.
  void NormalizeArguments(bool unescape);

  // The normalised arguments.
  GArray<GString>& GetArguments() { return arguments_; }

 protected:
  GArray<GString> arguments_;
};

// Builds the arguments from a C argument vector read as UTF-8.
class PMacCommandArgsImp : public GCommandArgsImp {
 public:
  // argc 0 with a null argv gives an empty list.
  PMacCommandArgsImp(int argc, char** argv, bool unescape);
  ~PMacCommandArgsImp() override;
};

// The handle that owns the arguments.
class GCommandArgs : private GNonCopyable {
 public:
  GCommandArgs(int argc, char** argv, bool unescape);
  ~GCommandArgs();

  // The implementation that holds the arguments.
  GCommandArgsImp* GetImp() const { return imp_; }

 private:
  GCommandArgsImp* imp_;
};

// The absolute path of the running program's executable; worked out once
// and kept. Empty when the system cannot tell (the next call tries again).
QString GetExecutablePathQString();
