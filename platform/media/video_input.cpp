#include "platform/media/video_input.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/animated_png.h"
#include "platform/media/apple_video.h"
#include "platform/media/cut_raw_frame.h"
#include "platform/media/random_access.h"
#include "platform/media/stream_input.h"
#include "platform/media/vop_coding.h"

namespace media {

VideoInput::VideoInput() = default;

VideoInput::~VideoInput() {
  avformat_close_input(&fc_);
  input_.reset();
}

int VideoInput::interrupted(void* opaque) {
  return static_cast<VideoInput*>(opaque)->closing_.load(std::memory_order_relaxed) ? 1 : 0;
}

bool VideoInput::open(const std::string& path) {
  path_ = path;
  skippedBytes_ = 0;
  return reopen();
}

namespace {

// How far a raw H.264 or HEVC stream is read for its first start code.
constexpr std::int64_t kStartCodeSearchBytes = 16 << 20;

// The bytes before the first start code (0 0 1) of the raw H.264 or HEVC
// stream `fc` reads, where any of them is not zero; 0 otherwise, for any
// other input, or where no start code comes within the search. Leaves the
// input read from wherever it stops.
std::int64_t unitTailBeforeFirstStartCode(AVFormatContext* fc) {
  if (!fc->iformat || (std::strcmp(fc->iformat->name, "h264") != 0 && std::strcmp(fc->iformat->name, "hevc") != 0))
    return 0;
  if (!fc->pb || avio_seek(fc->pb, 0, SEEK_SET) < 0) return 0;
  std::int64_t at = 0;
  int zeros = 0;
  bool nonZero = false;
  std::uint8_t chunk[4096];
  while (at < kStartCodeSearchBytes) {
    const int n = avio_read(fc->pb, chunk, sizeof chunk);
    if (n <= 0) return 0;
    for (int i = 0; i < n; ++i, ++at) {
      if (chunk[i] == 1 && zeros >= 2) return nonZero ? at - 2 : 0;
      if (chunk[i] == 0) {
        ++zeros;
      } else {
        nonZero = true;
        zeros = 0;
      }
    }
  }
  return 0;
}

}  // namespace

bool VideoInput::reopen() {
  avformat_close_input(&fc_);
  input_.reset();
  fc_ = avformat_alloc_context();
  if (!fc_) return false;
  fc_->interrupt_callback.callback = &VideoInput::interrupted;
  fc_->interrupt_callback.opaque = this;
  if (isStreamPath(path_)) {
    input_ = StreamInput::open(path_, &closing_);
    if (!input_) {
      avformat_free_context(fc_);
      fc_ = nullptr;
      return false;
    }
    fc_->pb = input_->io();
    fc_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  fc_->skip_initial_bytes = skippedBytes_;
  // On failure avformat_open_input frees the context and clears the pointer.
  if (avformat_open_input(&fc_, path_.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(fc_, nullptr) < 0) {
    // A raw H.264 or HEVC stream cut anywhere (a recording split by size, a
    // file recovered from a card) may begin with the tail of a unit whose
    // start code was cut off. Those bytes make no picture, but where they
    // fill a packet of their own FFmpeg's probe fails on a packet without
    // any start code: the file is read again from its first start code.
    const std::int64_t tail = input_ || skippedBytes_ ? 0 : unitTailBeforeFirstStartCode(fc_);
    avformat_close_input(&fc_);
    if (tail <= 0) return false;
    skippedBytes_ = tail;
    return reopen();
  }
  if (videoIndex_ >= 0) {
    // Opened again: the file must still hold the video chosen at first.
    if (videoIndex_ >= static_cast<int>(fc_->nb_streams) ||
        fc_->streams[videoIndex_]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        (codec_ && fc_->streams[videoIndex_]->codecpar->codec_id != codec_->id)) {
      avformat_close_input(&fc_);
      return false;
    }
    discardOthers();
  }
  return true;
}

std::int64_t VideoInput::byteSize() const {
  if (!fc_ || !fc_->pb || input_) return -1;
  const std::int64_t size = avio_size(fc_->pb);
  return size >= 0 ? size : -1;
}

void VideoInput::breakOff() {
  avformat_close_input(&fc_);
  input_.reset();
  broken_ = true;
}

bool VideoInput::chooseVideoStream() {
  videoIndex_ = av_find_best_stream(fc_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec_, 0);
  if (videoIndex_ < 0 || !codec_) return false;
  if (stream()->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
  discardOthers();
  return true;
}

AVStream* VideoInput::stream() const {
  return fc_ && videoIndex_ >= 0 ? fc_->streams[videoIndex_] : nullptr;
}

void VideoInput::discardOthers() {
  for (unsigned i = 0; i < fc_->nb_streams; ++i)
    if (static_cast<int>(i) != videoIndex_) fc_->streams[i]->discard = AVDISCARD_ALL;
}

bool VideoInput::canSeek() const {
  return fc_ && fc_->pb && (fc_->pb->seekable & AVIO_SEEKABLE_NORMAL);
}

bool VideoInput::readVideoPacket(AVPacket* packet) {
  readOutOfMemory_ = false;
  if (!fc_) return false;
  int r = 0;
  while ((r = av_read_frame(fc_, packet)) >= 0) {
    if (packet->stream_index == videoIndex_) {
      if (!clearBytesPastTheEnd(packet) || !completeCutRawFrame(fc_->streams[videoIndex_]->codecpar, packet) ||
          !palettes_.carry(packet)) {
        av_packet_unref(packet);
        readOutOfMemory_ = true;
        return false;
      }
      if ((packet->flags & AV_PKT_FLAG_KEY) && !canStartDecoding(packet)) packet->flags &= ~AV_PKT_FLAG_KEY;
      return true;
    }
    av_packet_unref(packet);
  }
  readOutOfMemory_ = r == AVERROR(ENOMEM);
  return false;
}

// A packet flagged as a keyframe whose NAL units hold no picture a decoding
// can start at is none (every packet of an MP4 track written without a
// table of keyframes is flagged). Nor is a frame of an animated PNG that
// draws itself, or hands the next frame, over a canvas the frames before it
// left, or an Apple Video frame that keeps blocks of the frame before it.
// Nor is an MPEG-4 Part 2 packet that holds only a VOP that is not coded:
// with packed B-frames Xvid writes one in the place of the B-frame packed
// with a keyframe, as an I-VOP, and flags it a keyframe too; FFmpeg's
// decoder makes no picture of it, and one started there makes the pictures
// after it from nothing (a damaged picture whose header reads as not coded
// keeps its flag). The VOL headers that tell where a VOP header says so
// come with the stream's global headers or with keyframes: the reader of
// them sees every packet flagged as a keyframe.
bool VideoInput::canStartDecoding(const AVPacket* packet) {
  const AVCodecParameters* par = fc_->streams[videoIndex_]->codecpar;
  if (par->codec_id == AV_CODEC_ID_APNG) return apngFrameStartsDecoding(par, packet->data, packet->size);
  if (par->codec_id == AV_CODEC_ID_RPZA) return rpzaFrameStartsDecoding(par, packet->data, packet->size);
  if (par->codec_id != AV_CODEC_ID_MPEG4) return startsRandomAccess(par, packet->data, packet->size);
  if (!keyVops_)
    keyVops_ = std::make_unique<VopCodingReader>(
        par->extradata, par->extradata_size > 0 ? static_cast<std::size_t>(par->extradata_size) : 0);
  keyVops_->makesPicture(packet->data, static_cast<std::size_t>(packet->size));
  return !keyVops_->lastPlaceholder();
}

// FFmpeg's raw DV demuxer reads each frame into one buffer it keeps and
// hands out a whole frame's bytes even where the file ends inside the frame:
// the bytes past the end are what the frame read before left in the buffer,
// which differs with where reading started. They are cleared, so that the
// frame the file's end cuts shows one picture however it is reached.
bool VideoInput::clearBytesPastTheEnd(AVPacket* packet) const {
  if (std::strcmp(fc_->iformat->name, "dv") != 0 || packet->pos < 0) return true;
  const std::int64_t size = byteSize();
  if (size < 0 || packet->pos + packet->size <= size) return true;
  if (av_packet_make_writable(packet) < 0) return false;
  const std::int64_t kept = std::max<std::int64_t>(0, size - packet->pos);
  std::memset(packet->data + kept, 0, static_cast<std::size_t>(packet->size - kept));
  return true;
}

bool VideoInput::seek(std::int64_t ts) {
  return fc_ && av_seek_frame(fc_, videoIndex_, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

bool VideoInput::timesMayJumpBack() const {
  return seeksToBytes() && (fc_->iformat->flags & AVFMT_TS_DISCONT);
}

bool VideoInput::seeksToBytes() const {
  return canSeek() && fc_->iformat && !(fc_->iformat->flags & AVFMT_NO_BYTE_SEEK);
}

bool VideoInput::timesAreGuessed() const {
  return fc_ && fc_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

bool VideoInput::seekToByte(std::int64_t pos) {
  return fc_ && av_seek_frame(fc_, videoIndex_, pos, AVSEEK_FLAG_BYTE) >= 0;
}

bool VideoInput::lost() const { return input_ && input_->lost(); }

}  // namespace media
