// A stand-in session bus for tests: it listens on a local socket (a path or an abstract name) or on a TCP port of the
// loopback and greets each client in one of the ways a bus may (or a program that is no bus), from a thread of its
// own, until it goes.
#pragma once

#include <string>
#include <thread>

class FakeBus {
 public:
  enum Mode {
    kSilent,           // connections wait in the queue, never taken
    kSilentAfterAuth,  // takes the authentication, never answers Hello
    kAnswers,          // takes the authentication and answers Hello, then nothing more: no call is ever answered
    kRefuses,          // refuses every way of authenticating, and offers no other
    kCookieData,       // offers only the cookie mechanism, answers it with DATA, then nothing
    // These two answer Hello too, as kAnswers does, for a client that gets there:
    kOkay,          // answers the authentication with "OKAY" instead of "OK <guid>"
    kJunkForFiles,  // answers the question about passing files with junk
  };
  enum Where { kPath, kAbstract, kTcp };

  FakeBus(Mode mode, Where where, const std::string& name);
  ~FakeBus();
  FakeBus(const FakeBus&) = delete;
  FakeBus& operator=(const FakeBus&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  void Serve();

  Mode mode_;
  int fd_ = -1, port_ = 0;
  int stop_[2] = {-1, -1};
  bool ok_ = false;
  std::thread server_;
};
