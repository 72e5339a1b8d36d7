/*
 * Wraps liblzma's raw LZMA1 encoder and decoder for whole buffers in memory. Both directions build
 * their options the same way, make one lzma_code call with LZMA_FINISH and release the stream
 * before reporting. A failed encode throws, while a failed decode returns false.
 */
#include "liblzma_codec.h"

#include <lzma.h>

#include <stdexcept>
#include <string>

namespace {

lzma_options_lzma options_for(lzma_properties props, uint32_t preset, uint32_t dict_size) {
  lzma_options_lzma opt;
  // lzma_lzma_preset returns true on failure.
  if (lzma_lzma_preset(&opt, preset)) throw std::runtime_error("liblzma: bad preset");
  opt.lc = props.lc;
  opt.lp = props.lp;
  opt.pb = props.pb;
  opt.dict_size = dict_size;
  return opt;
}

}  // namespace

std::vector<uint8_t> liblzma_encode(const std::vector<uint8_t>& data, const liblzma_settings& s) {
  lzma_options_lzma opt = options_for(s.props, s.preset, s.dict_size);
  opt.ext_flags = s.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_encoder(&strm, filters);
  if (ret != LZMA_OK) throw std::runtime_error("liblzma: encoder refused, code " + std::to_string(ret));
  // One call must finish the job, so the buffer leaves room for data that grows when coded;
  // running out of room ends in the exception below.
  std::vector<uint8_t> out(data.size() + data.size() / 2 + 4096);
  strm.next_in = data.data();
  strm.avail_in = data.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  ret = lzma_code(&strm, LZMA_FINISH);
  size_t written = strm.total_out;
  // Released before the check, so that the throw does not leak the encoder's memory.
  lzma_end(&strm);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("liblzma: encoding failed, code " + std::to_string(ret));
  out.resize(written);
  return out;
}

bool liblzma_decode(const uint8_t* data, size_t data_size, lzma_properties props,
                    std::vector<uint8_t>& out) {
  lzma_options_lzma opt = options_for(props, 6, 1u << 23);
  opt.ext_flags = 0;
  // Raw data carries no size of its own, so the decoder is told where the output ends.
  lzma_set_ext_size(opt, out.size());
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return false;
  strm.next_in = data;
  strm.avail_in = data_size;
  strm.next_out = out.data();
  strm.avail_out = out.size();
  lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  bool ok = ret == LZMA_STREAM_END && strm.total_out == out.size();
  lzma_end(&strm);
  return ok;
}
