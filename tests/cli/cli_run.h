#pragma once
// Runs a built program as a user would: arguments in; exit status, standard output
// and standard error out.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct cli_result {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

inline std::string cli_slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The directories a test program made go when it ends with every test passed; after a
// failure they stay, to be looked at. (Each run has its own, named by its process.)
struct cli_tmpdirs {
  std::vector<std::filesystem::path> made;
  ~cli_tmpdirs() {
    if (!::testing::UnitTest::GetInstance()->Passed()) return;
    for (const auto &d : made) {
      std::error_code ignored;
      std::filesystem::remove_all(d, ignored);
    }
  }
};

inline std::string cli_tmpdir(const std::string &tag) {
  static cli_tmpdirs dirs;
  auto d = std::filesystem::temp_directory_path() / ("aq_" + tag + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  dirs.made.push_back(d);
  return d.string();
}

// A program running in the background, its output going to files.
struct cli_process {
  pid_t pid = -1;
  std::string out_path, err_path;
};

// Starts `prog args...` in directory `cwd` (created if missing) with extra environment
// settings "NAME=value".
inline cli_process cli_spawn(const std::string &prog, const std::vector<std::string> &args,
                             const std::string &cwd = ".", const std::vector<std::string> &env = {}) {
  std::filesystem::create_directories(cwd);
  cli_process p;
  char out_tmpl[] = "/tmp/aq_cli_out_XXXXXX", err_tmpl[] = "/tmp/aq_cli_err_XXXXXX";
  int out_fd = mkstemp(out_tmpl), err_fd = mkstemp(err_tmpl);
  p.out_path = out_tmpl;
  p.err_path = err_tmpl;
  p.pid = fork();
  if (p.pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (const auto &e : env) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(prog.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  return p;
}

// Waits up to `seconds` for the process; kills it after that. Returns its result.
inline cli_result cli_finish(cli_process &p, double seconds) {
  int st = 0;
  bool done = false;
  for (int i = 0; i < int(seconds * 100) && !done; ++i) {
    if (waitpid(p.pid, &st, WNOHANG) == p.pid)
      done = true;
    else
      usleep(10000);
  }
  if (!done) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, &st, 0);
  }
  cli_result r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = cli_slurp(p.out_path);
  r.err = cli_slurp(p.err_path);
  unlink(p.out_path.c_str());
  unlink(p.err_path.c_str());
  return r;
}

// Runs a shell command line, returning its standard output.
inline std::string cli_shell(const std::string &command) {
  std::string out;
  FILE *f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// Runs `prog args...` to its end (the test runner's time limit bounds it).
inline cli_result cli_run(const std::string &prog, const std::vector<std::string> &args,
                          const std::string &cwd = ".", const std::vector<std::string> &env = {}) {
  cli_process p = cli_spawn(prog, args, cwd, env);
  return cli_finish(p, 24 * 3600);
}
