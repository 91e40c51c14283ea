// Standard input fed from a pipe for the scope of a test: the console and
// line readers then see exactly the bytes the test writes, and the end of
// input once the test closes the pipe.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tarlok_test {

class StdinPipe {
 public:
  StdinPipe() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    saved_ = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    writer_ = fds[1];
    std::clearerr(stdin);
  }
  ~StdinPipe() {
    Close();
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    std::clearerr(stdin);
  }
  StdinPipe(const StdinPipe&) = delete;
  StdinPipe& operator=(const StdinPipe&) = delete;

  void Write(const std::string& bytes) {
    if (write(writer_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write to the stdin pipe");
  }
  // Ends the input.
  void Close() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  int saved_ = -1;
  int writer_ = -1;
};

}  // namespace tarlok_test
