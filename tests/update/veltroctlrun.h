// Runs veltroctl as a user does, from a shell, for the tests of its
// update and pack commands.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tempfiles.h"

// Runs a veltroctl command line; returns the exit status, stdout and stderr.
inline int RunVeltroctl(const TempFolder& folder, const std::string& arguments, std::string& out,
                        std::string& errors) {
  const std::string outFile = folder.File("stdout.txt");
  const std::string errorFile = folder.File("stderr.txt");
  const std::string command =
      std::string(VELTROCTL_PATH) + " " + arguments + " >'" + outFile + "' 2>'" + errorFile + "'";
  const int status = std::system(command.c_str());
  std::stringstream outText, errorText;
  outText << std::ifstream(outFile).rdbuf();
  errorText << std::ifstream(errorFile).rdbuf();
  out = outText.str();
  errors = errorText.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
