// Version strings of a program file. The version of this application is
// compiled in from the project version; other files carry none here.
#pragma once

#include <QString>

class TFileInfo {
 public:
  // Returns the string `key` ("FileVersion", "ProductVersion", "ProductName",
  // "CompanyName") of `fileName`, or "" when the file has no such string.
  static QString GetFileInfoString(const QString& fileName, const QString& key);
};
