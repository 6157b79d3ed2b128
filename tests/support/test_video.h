// Synthetic test videos written with FFmpeg's libraries. In the numbered
// scene every frame carries its own number as a 16-bit pattern of bright and
// dark cells in its top half and three colour bars (red, green, blue from
// left to right) in its bottom half, so a reader can tell which frame it got,
// whether the rows arrived in the expected order and whether the bytes are in
// blue-green-red order. The panning scene is a finely textured picture seen
// by a camera that drifts by fractions of a pixel from frame to frame, each
// pixel averaged over its area and given a little noise: the kind of
// footage that multi-frame enhancement improves. The noisy numbered scene is
// the numbered one under fresh noise in every frame: the heaviest footage
// for a decoder, and quick to draw at any size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testvideo {

enum class Scene { Numbered, Panning, NoisyNumbered };

struct VideoSpec {
  Scene scene = Scene::Numbered;
  // avi, mp4, mov, mkv, webm, mpg, ts, mxf, apng (animated PNG, codec apng);
  // vob, vcd, svcd (program streams);
  // h264, hevc, dv (raw streams without a container)
  std::string container = "avi";
  std::string codec = "mpeg4";    // an FFmpeg encoder name
  int width = 96;                 // even; at least 32
  int height = 64;                // even; at least 32
  int frames = 24;
  int fps = 25;
  int bFrames = 0;                // maximum consecutive B-frames
  int gop = 12;                   // keyframe interval
  // Above 0: the encoder keeps to this many bits a second (MPEG-1/2, H.264)
  // instead of a fixed quality.
  int bitRate = 0;
  bool lossless = false;          // ask the encoder for lossless coding where it has a switch
  bool closedGop = true;          // false: B-frames may refer across a keyframe (open GOP)
  bool adaptiveBFrames = true;    // false: x264 places its B-frames in a fixed pattern
  int blackLeadIn = 0;            // the first frames are black: a cut from black into the scene
  int cutAt = 0;                  // above 0: from this frame on the panning scene's second shot
  bool fastStart = false;         // MP4, MOV: the index written before the frame data
  // Frames whose packets are written with every byte zero: the file indexes
  // them as usual, but a decoder that looks for its headers (MPEG-4's, for
  // one) makes no picture of them.
  std::vector<int> zeroedFrames;
  // Frames drawn all white, as a camera's flash lights a single frame.
  std::vector<int> flashFrames;
  // rawvideo only: 8-bit pictures over a palette of the 216 colours of a
  // 6x6x6 cube, as old AVIs and QuickTime movies store them. Above 0, from
  // this frame on the palette lists its colours in reverse: the pictures
  // stay the same, their bytes and the palette the file carries change.
  bool paletted = false;
  int paletteTurnsAt = 0;
  // Settings given to the encoder after the ones chosen above, "name=value"
  // pairs separated by ':': appended to x264-params or x265-params for
  // libx264 and libx265, set as the encoder's options for the others
  // (libvpx-vp9's "deadline=realtime:cpu-used=8:crf=-1:b=1000000", say).
  std::string encoderParams;
  // Above or below 0 (MP4, MOV): the stream's display matrix turns the
  // picture by this many degrees counter-clockwise, the angle FFmpeg reads
  // back with av_display_rotation_get (a phone writes -90 for a portrait
  // recording, which players show turned a quarter clockwise). The frames
  // are drawn and coded unturned.
  int rotation = 0;
  // The colour tags the video is written with, by FFmpeg's names: the
  // matrix its pictures are stored with ("bt709", "bt2020nc", "smpte170m")
  // and their range ("tv" limited, "pc" full). Empty: untagged, stored as
  // BT.601 in the pixel format's own range.
  std::string colourMatrix;
  std::string colourRange;
};

// True when this build of FFmpeg can write `spec` (encoder and muxer present).
bool canWrite(const VideoSpec& spec);

// Writes the video; returns false and a reason in `error` on failure.
bool writeVideo(const std::string& path, const VideoSpec& spec, std::string* error);

// Writes an AVI whose header promises `width` x `height` raw YUV 4:2:0 frames
// while each of its `frames` packets holds only a few bytes: it opens and
// indexes like a video, but no frame of it ever decodes.
bool writeUndecodableVideo(const std::string& path, int width, int height, int frames,
                           std::string* error);

// Draws frame `index` as top-down RGB24 rows (red first) `stride` bytes apart.
void drawFrame(int index, int width, int height, std::uint8_t* rgb, int stride);

// Draws frame `index` of the panning scene, rows as drawFrame's. Shot 1 is a
// second shot of about the same brightness: the scene turned half round, its
// colours rotated (red to green to blue to red).
void drawPanningFrame(int index, int width, int height, std::uint8_t* rgb, int stride, int shot = 0);

// The camera's offset in pixels at frame `index` of the panning scene.
void panningOffset(int index, double* dx, double* dy);

// Colours of the three bars in the bottom half, red first.
struct Rgb { std::uint8_t r, g, b; };
extern const Rgb kBarColours[3];

// Reads the frame number back from a bottom-up BGR24 picture (row 0 is the
// bottom row of the picture, rows `stride` bytes apart). Returns -1 when the
// cells are not clearly bright or dark.
int readFrameNumber(const std::uint8_t* bgrBottomUp, int width, int height, int stride);

}  // namespace testvideo
