// Result codes of the communication layer.
#pragma once

namespace qel {

enum VexaCommCode : int {
  VEXACOMM_OK = 0,
  VEXACOMM_E_FIELDKEY = -1,     // malformed field key
  VEXACOMM_E_MSGKEY = -2,       // malformed or unknown message key
  VEXACOMM_E_FOMISSING = 1001,  // a fixed option is missing
  VEXACOMM_E_VOMISSING = 1002,  // a variable option is missing
  VEXACOMM_E_IO = 30001,        // writing or reading the socket failed
  VEXACOMM_E_NOTCONFIRMED = 30002,
  VEXACOMM_E_PICTCREATE = 30005,  // spooled picture file cannot be created
  VEXACOMM_E_PICTWRITE = 30007,   // spooled picture file not written completely
  VEXACOMM_E_CONNECT = 30050,
  VEXACOMM_E_DISCONNECT = 30051,
  VEXACOMM_E_SHUTDOWN = 30053,  // the client is shutting down
  VEXACOMM_E_EXCHANGE = 30054,  // any failure inside an exchange
  VEXACOMM_E_NOSOCKET = 30055,
  VEXACOMM_E_PARSE = 30062,  // a message or field breaks the wire rules
  VEXACOMM_E_TMPDIR = 30064,
  VEXACOMM_E_TMPNAME = 30065,
};

}  // namespace qel
