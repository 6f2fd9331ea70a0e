#pragma once

// The folders a program under test keeps its settings, lists and session in, and the
// environment that points it there and at the stand-in service.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "config/config.h"
#include "config/local_state.h"
#include "support/temp_dir.h"

namespace mireloft::testing {

class ProgramHome {
 public:
  ProgramHome() { std::filesystem::create_directories(app_dir()); }

  const std::filesystem::path& path() const { return home_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return home_ / name; }
  std::filesystem::path config_home() const { return home_ / "config"; }
  std::filesystem::path app_dir() const { return config_home() / "Mireloft"; }

  // One key store for every program a test process starts: the key of the user's
  // secrets is read once per process, so each program must find the same one.
  static std::filesystem::path data_home() {
    static TempDir shared;
    return shared.path();
  }

  // Writes config.json with `c`, downloads going to Downloads in this home.
  void write_config(Config c) const {
    c.download_dir = path() / "Downloads";
    std::ofstream(app_dir() / "config.json") << config_to_json(c);
  }

  // Stores a session the way the program does, in the program's folders.
  void store_session(const std::string& token) const {
    ScopedEnv a("XDG_CONFIG_HOME", config_home().string());
    ScopedEnv b("XDG_DATA_HOME", data_home().string());
    ScopedEnv c("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    save_session(token);
  }

  // The log of the frames the program draws (see the driver's FrameLog).
  std::filesystem::path frame_log() const { return home_ / "frames.txt"; }

  // The program's environment: these folders, the service at `api`, software OpenGL
  // at the version the driver offers, no session bus, the frame log.
  std::map<std::string, std::optional<std::string>> env(const std::string& api) const {
    return {{"XDG_CONFIG_HOME", config_home().string()},
            {"MIRELOFT_TEST_FRAME_LOG", frame_log().string()},
            {"XDG_DATA_HOME", data_home().string()},
            {"HOME", path().string()},
            {"MIRELOFT_API", api},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"MESA_GL_VERSION_OVERRIDE", std::nullopt}};
  }

 private:
  TempDir home_;
};

}  // namespace mireloft::testing
