#include <new>

#include "platform/media/media_graph_impl.h"
#include "platform/media/picture_rotation.h"

// A frame obtained handed out: converted, turned as the display matrix asks,
// shown on the surface and handed to the callback.

namespace media {

// Converts the frame obtained, shows it and hands it to the callback (when
// there is one).
// A conversion that fails for want of memory is tried again a few times.
MediaGraph::Impl::Delivery MediaGraph::Impl::deliver(FrameCallback* cb, std::int64_t index) {
  bool converted = false;
  for (int tries = 0; tries < kConversionTries && !converted; ++tries)
    converted = converter.convert(reader->frame());
  reader->takeFrame();
  if (!converted) return Delivery::NotConverted;
  Picture shown{converter.bufferStorage(), width, height, converter.rowBytes()};
  if (quarterTurns != 0 && !turn(&shown)) return Delivery::NotConverted;
  if (cb)
    cb->BufferCB(sampleTimeOf(index), shown.rows->data(),
                 static_cast<long>(shown.rowBytes) * shown.height);
  surface.Present(shown.rows, shown.width, shown.height, shown.rowBytes);
  onSurface = index;
  return cb ? Delivery::Handed : Delivery::Shown;
}

// Turns `picture` as the display matrix asks, into `turned`; false when
// memory ran short.
bool MediaGraph::Impl::turn(Picture* picture) {
  const bool across = quarterTurns % 2 != 0;
  const int shownWidth = across ? picture->height : picture->width;
  const int shownHeight = across ? picture->width : picture->height;
  const std::int64_t rowBytes = paddedRowBytes(shownWidth);
  try {
    turned.resize(static_cast<std::size_t>(rowBytes * shownHeight));
  } catch (const std::bad_alloc&) {
    return false;
  }
  turnPicture(picture->rows->data(), picture->width, picture->height, quarterTurns,
              turned.data());
  *picture = {&turned, shownWidth, shownHeight, static_cast<int>(rowBytes)};
  return true;
}

}  // namespace media
