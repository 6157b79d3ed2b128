// A stand-in for the dialog as far as the video player needs it, for tests
// and benchmarks that drive the player without a window: it answers every
// question quietly, opens the file it is given, and counts the graph's
// messages posted to it (from the streaming thread).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/video_player.h"

namespace player_test {

class QuietPlayerHost : public PlayerHost {
 public:
  std::string file;
  std::string frameText;
  int speed = 1;  // the number in the speed field
  std::vector<std::string> errors;
  std::function<void()> onPositionShown;  // the player shows where the graph is
  // Shared with the poster, which the graph may call until it is gone.
  std::shared_ptr<std::atomic<int>> posted = std::make_shared<std::atomic<int>>(0);
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void Beep() override {}
  bool ChooseVideoFile(const OpenFileRequest&, std::string* name) override {
    *name = file;
    return true;
  }
  void SetFrameSpinRange(int, int) override {}
  bool ReadSpeed(int* value) override {
    *value = speed;
    return true;
  }
  int PositionSlider() override { return 0; }
  void SetPositionSlider(int) override {
    if (onPositionShown) onPositionShown();
  }
  void EnablePositionSlider(bool) override {}
  std::string FrameEditText() override { return frameText; }
  void SetFrameEditText(const std::string& text) override { frameText = text; }
  void SetPlayerControls(const PlayerControls&) override {}
  void UpdateDataToControls() override {}
  void SetVideoOptions(float, bool) override {}
  bool StartTimer(int, int) override { return true; }
  void KillTimer(int) override {}
  void ShowBusy(bool) override {}
  media::NotifyHook GraphMessagePoster() override {
    return [count = posted](unsigned) { ++*count; };
  }
  bool AttachVideo(media::VideoSurface*) override { return true; }
  void DetachVideo() override {}
};

}  // namespace player_test
