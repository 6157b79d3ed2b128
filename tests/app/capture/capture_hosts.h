// Stand-ins for the dialog in tests and benchmarks of the capture: a player
// host that answers every question quietly, and an enhance host that records
// what the controller asks of the controls and draws the display area into
// memory.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/enhance_controller.h"
#include "app/video_player.h"
#include "tests/app/quiet_player_host.h"

namespace capture_test {

// ---------------------------------------------------------------- player host

using player_test::QuietPlayerHost;

// ---------------------------------------------------------------- enhance host

// The display area as a top-down picture of blue, green, red pixels.
class AreaSurface : public RasterDrawTarget {
 public:
  // Width and height in pixels. Pixels holds three bytes per pixel, rows packed without padding,
  // row 0 at the top.
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  // Zeroes every byte, so a fresh area reads black until drawn on.
  void Resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * h * 3, 0);
  }
  RasterRect ClipBox() const override { return {0, 0, width, height}; }
  void CombineClip(const RasterRect&, ClipMode) override {}
  // Reading back is not offered: it returns false and writes nothing.
  bool ReadPixels(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint8_t*, std::uint32_t) override {
    return false;
  }
  // Source rows run bottom-up, rowBytes apart, and row r lands on area row top + h - 1 - r. With
  // top 0 and h 300, source row 0 fills row 299. Pixels outside the area are dropped one at a
  // time.
  void PutPixels(std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h, const std::uint8_t* src,
                 std::uint32_t rowBytes) override {
    if (!src) return;
    for (int r = 0; r < h; ++r) {
      const int Y = top + h - 1 - r;
      if (Y < 0 || Y >= height) continue;
      for (int c = 0; c < w; ++c) {
        const int X = left + c;
        if (X < 0 || X >= width) continue;
        std::memcpy(&pixels[(static_cast<std::size_t>(Y) * width + X) * 3], src + static_cast<std::size_t>(r) * rowBytes + c * 3, 3);
      }
    }
  }
};

// Records each request instead of acting on it, and serves as its own progress control. A test
// reads the counters, last values and lists back after driving the controller.
class RecordingHost : public EnhanceHost, public ProgressControl {
 public:
  EnhanceOptions options;
  std::vector<int> progress;
  std::vector<std::string> errors, messages;
  std::map<int, int> sliders;
  struct Bar { int maximum = 0, position = 0; bool enabled = false; };
  std::map<int, Bar> bars;
  int updatesToControls = 0, updatesFromControls = 0, pumps = 0;
  bool mouseCaptured = false, locked = false;
  bool busy = false;        // the busy mark is shown
  int busyMarks = 0;        // times it was put on
  int boxesUnderMark = 0;   // message boxes shown while it was on
  int areaWidth = 400, areaHeight = 300;
  RasterRect areaInDialog{450, 14, 850, 314};
  AreaSurface surface;
  std::vector<RasterRect> margins;
  std::vector<RasterRect> outlines;
  std::vector<std::uint8_t> clipboard;
  int clipboardSets = 0;
  std::string savePath;
  bool saveChosen = true;
  SaveFileRequest lastSaveRequest;
  std::function<void()> onPump;

  // Every slider starts at 50, so reading one before the controller moves it gives the middle.
  RecordingHost() {
    for (int id : {ctl::kContrastSlider, ctl::kBrightnessSlider, ctl::kSharpnessSlider, ctl::kSaturationSlider,
                   ctl::kHueSlider})
      sliders[id] = 50;
  }
  EnhanceOptions& Options() override { return options; }
  // Counts the two directions apart: save true counts reads from the controls, false counts writes
  // to them.
  void UpdateOptions(bool save) override { ++(save ? updatesFromControls : updatesToControls); }
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    // Rises only while busy is set, which tells boxes shown under the busy mark from the others.
    boxesUnderMark += busy;
  }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    boxesUnderMark += busy;
  }
  void ShowBusy(bool on) override {
    // Counts only the turns on; turning off just clears busy.
    busyMarks += on;
    busy = on;
  }
  ProgressControl* Progress() override { return this; }
  void SetPos(int position) override { progress.push_back(position); }
  void PumpMessages() override {
    ++pumps;
    // Lets a test run its own code in the middle of the controller's message pumping.
    if (onPump) onPump();
  }
  void SetMouseCaptureToProgress(bool capture) override { mouseCaptured = capture; }
  void LockCommands(bool lock) override { locked = lock; }
  // An unknown id is inserted with 0 by std::map's operator[]. The scroll bar getters below
  // likewise insert an empty Bar.
  int SliderPosition(int id) override { return sliders[id]; }
  void SetSliderPosition(int id, int position) override { sliders[id] = position; }
  void DisplayClientSize(int* w, int* h) override {
    *w = areaWidth;
    *h = areaHeight;
  }
  RasterRect DisplayRectInDialog() override { return areaInDialog; }
  void SetScrollBar(int id, int maximum, int position, bool enabled) override { bars[id] = {maximum, position, enabled}; }
  int ScrollBarPosition(int id) override { return bars[id].position; }
  int ScrollBarMaximum(int id) override { return bars[id].maximum; }
  void SetScrollBarPosition(int id, int position) override { bars[id].position = position; }
  void InvalidateDisplay(bool) override {}
  RasterDrawTarget* BeginDisplayDrawing() override {
    // Resizes, and so blanks, the surface only when the area size changed. Margins and outlines
    // are cleared so they hold only this drawing pass.
    if (surface.width != areaWidth || surface.height != areaHeight) surface.Resize(areaWidth, areaHeight);
    margins.clear();
    outlines.clear();
    return &surface;
  }
  void FillMargin(const RasterRect& band) override { margins.push_back(band); }
  void DrawCropOutline(const RasterRect& rect) override { outlines.push_back(rect); }
  void EndDisplayDrawing() override {}
  // Keeps a copy of the bytes and always reports success; clipboardSets counts the calls.
  bool SetClipboardDib(const std::uint8_t* dib, std::size_t size) override {
    ++clipboardSets;
    clipboard.assign(dib, dib + size);
    return true;
  }
  bool ChooseSaveFile(const SaveFileRequest& request, std::string* path) override {
    // Records the request and writes savePath into path even when saveChosen is false, which
    // answers as a cancelled dialog.
    lastSaveRequest = request;
    *path = savePath;
    return saveChosen;
  }
};

}  // namespace capture_test
