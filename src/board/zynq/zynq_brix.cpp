/*
 * Turns a record of the latest port listing into a board object and runs that board's session.
 * ZynqBrixCreate searches a copy of the published list, and the constructor creates the port that
 * the object shares with its protocol. Open opens the port before its first request, loads the
 * factory store, stops the trigger and then tries the high-level store. Close sends its last
 * requests while the port is still open and shuts the port at the end.
 */
#include "board/zynq/zynq_brix.h"

#include <utility>

#include "board/published_list.h"
#include "board/transport/fixed_text.h"
#include "board/transport/zynq/port_factory.h"
#include "board/zynq/kvsystem.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// A function-local static is built on first use, so the list is ready even when a static
// initialiser elsewhere asks for it.
PublishedList<ZYNQPort::PortInfo>& Published() {
  static PublishedList<ZYNQPort::PortInfo> ports;
  return ports;
}

}  // namespace

std::vector<ZYNQPort::PortInfo> LastPortList() { return Published().Get(); }

void SetLastPortList(std::vector<ZYNQPort::PortInfo> ports) { Published().Set(std::move(ports)); }

ZynqBrix::ZynqBrix(const BrixInfo& info, const ZYNQPort::PortInfo& port_info) : m_port_type(port_info.type) {
  m_brix_info = info;
  m_port = PortCreate(port_info);
  m_protocol.port = m_port;
}

ZynqBrix::~ZynqBrix() {
  // The object does not call Close here, so the high-level store goes back to the board only if
  // the caller closed first.
  PortDestroy(m_port);
  m_protocol.port = nullptr;
}

ZynqBrix* ZynqBrixCreate(const BrixInfo& info) {
  for (const ZYNQPort::PortInfo& port : LastPortList()) {
    const std::string_view name = FixedText(port.name);
    // The port type picks which name is compared. The first match wins when two listed ports carry
    // the same name.
    const bool match = (info.port_type == ZYNQPort::PortType_GigE && name == info.ip) ||
                       (info.port_type == ZYNQPort::PortType_Usb && name == info.usb_name);
    if (match) return new ZynqBrix(info, port);
  }
  ZELK_LOG_WARN("Device Not Found!");
  return nullptr;
}

void ZynqBrixDestroy(ZynqBrix* brix) { delete brix; }

const std::string& ZynqBrix::PortName() const {
  return m_brix_info.port_type == ZYNQPort::PortType_GigE ? m_brix_info.ip : m_brix_info.usb_name;
}

int ZynqBrix::Open() {
  ZELK_LOG_INFO("Open : {}", PortName());
  if (m_port == nullptr) return BrixResult_Failure;
  const int opened = m_port->Open();
  if (opened != BrixResult_Success) return opened;
  const int factory = ZYNQ_KvsystemDump(&m_protocol, kKvTypeFactory, &m_factory_store);
  // The factory store is required: without it the port is shut again, so a failed Open leaves no
  // open port behind.
  if (factory != BrixResult_Success) {
    m_port->Close();
    return factory;
  }
  StopTrigger();
  // The high-level store goes back to the board at Close only when it came from the board in
  // this session: writing back an empty or stale copy would erase the board's saved options.
  m_highlevel_loaded = ZYNQ_KvsystemDump(&m_protocol, kKvTypeHighLevel, &m_highlevel) == BrixResult_Success;
  if (!m_highlevel_loaded) ZELK_LOG_WARN("high-level store not loaded; it will not be written back");
  m_brix_settings.color = m_brix_info.projector_calibration_color;
  return BrixResult_Success;
}

bool ZynqBrix::IsOpen() { return m_port != nullptr && m_port->IsOpen(); }

bool ZynqBrix::IsPortOpen() { return IsOpen(); }

int ZynqBrix::Close() {
  ZELK_LOG_INFO("Close : {}", PortName());
  if (!IsOpen()) {
    ZELK_LOG_WARN("ZynqBrix is not open");
    // Closing a closed board counts as success, so a second Close sends nothing.
    return BrixResult_Success;
  }
  StopTrigger();
  if (m_highlevel_loaded) {
    ZYNQ_Kvsystem_Writeall(&m_protocol, kKvTypeHighLevel, m_highlevel);
  } else {
    ZELK_LOG_WARN("high-level store was not loaded; not written back");
  }
  m_highlevel_loaded = false;
  return m_port->Close();
}

int ZynqBrix::Reserved4() { return BrixResult_Success; }

int ZynqBrix::Reserved13() { return BrixResult_Success; }

}  // namespace Zelk
