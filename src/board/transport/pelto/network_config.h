#pragma once

#include <cstdint>

#include "board/transport/pelto/ip_config_record.h"

namespace Zelk::Pelto {

// One host IPv4 address.
struct AdapterInfo {
  char name[132];
  char ip[16];
  char netmask[16];
};

// One board that answered the UDP scan.
struct SocketScanInfo {
  char ip[16];
  uint32_t method;
  char netmask[16];
  char gateway[16];
  uint8_t mac[6];
  bool reachable;  // result 1 and the same netmask text as the host interface
  AdapterInfo adapter;
};

// Every IPv4 address except "127.0.0.1". 0 with at least one, -1 otherwise.
int GetNetworkInterfaceInfo(AdapterInfo* adapters, int capacity, int* count);

// Prepares the UDP socket (broadcast, address reuse, time-out, bound to ip port 1237) and
// broadcasts the record to port 1236. 0 or -1.
int NetworkConfig_SendCMD(int* sock, const char* ip, IPConfigRecord record);

// One reply record: 0, -1 (wrong length or CRC) or -4 (time-out).
int NetworkConfig_RecvRespond(int sock, IPConfigRecord* record);

// Broadcasts a discovery record from every host address. 0 with at least one board, -4
// with none, -1 when the host addresses or the shared listener are unavailable.
int SocketPort_Scan(SocketScanInfo* boards, int capacity, int* count);

// Gives the board a new address. 0 with the board's result byte stored, or -1.
int SocketPort_NetworkConfig(uint32_t method, const char* ip, const char* netmask, const char* gateway, uint8_t* result,
                             SocketScanInfo board);

}  // namespace Zelk::Pelto
