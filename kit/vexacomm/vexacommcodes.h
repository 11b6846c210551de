// Result codes of the communication layer.
#pragma once

namespace qel {

enum VexaCommCode : int {
  VEXACOMM_OK = 0,
  VEXACOMM_E_FIELDKEY = -1,     // malformed field key
  VEXACOMM_E_MSGKEY = -2,       // malformed or unknown message key
  VEXACOMM_E_FOMISSING = 1001,  // a fixed option is missing
  VEXACOMM_E_VOMISSING = 1002,  // a variable option is missing
  VEXACOMM_E_NOIMAGEREF = 1012,
  VEXACOMM_E_MOVEFILE = 1101,  // moving a received file into place or writing it failed
  VEXACOMM_E_FILECOPY = 1109,  // copying a "FILE://" image failed
  VEXACOMM_E_NOMEMORY = 1200,
  VEXACOMM_E_BADBATCHANSWER = 10008,  // the batch answer did not become one stored local batch
  VEXACOMM_E_BADHANDLE = 10031,
  VEXACOMM_E_BATCHPRESENT = 10080,  // present locally and not forced
  VEXACOMM_E_BADIMAGEREF = 30000,   // unsupported, or names a file outside its folder
  VEXACOMM_E_IO = 30001,        // writing or reading the socket failed
  VEXACOMM_E_NOTCONFIRMED = 30002,
  VEXACOMM_E_NOTPICTURE = 30003,  // a picture request answered with another key than "PD"
  VEXACOMM_E_NOFILENAME = 30004,
  VEXACOMM_E_FILEOPEN = 30005,
  VEXACOMM_E_FILEREAD = 30006,
  VEXACOMM_E_PICTCREATE = 30005,  // spooled picture file cannot be created
  VEXACOMM_E_PICTWRITE = 30007,   // spooled picture file not written completely
  VEXACOMM_E_WORKTYPE = 30009,
  VEXACOMM_E_ORDERID = 30010,
  VEXACOMM_E_ENVELOPENUMBER = 30011,
  VEXACOMM_E_DEALERNUMBER = 30012,
  VEXACOMM_E_CARTRIDGEID = 30013,
  VEXACOMM_E_FILMID135 = 30014,
  VEXACOMM_E_FILMID240 = 30015,
  VEXACOMM_E_NOBATCHNUMBER = 30020,
  VEXACOMM_E_NOIMAGENUMBER = 30021,
  VEXACOMM_E_NOORDERNUMBER = 30022,
  VEXACOMM_E_NUMBERINPOOL = 30023,
  VEXACOMM_E_POOLFILE = 30025,  // the pool file cannot be opened
  VEXACOMM_E_CONNECT = 30050,
  VEXACOMM_E_DISCONNECT = 30051,
  VEXACOMM_E_SHUTDOWN = 30053,  // the client is shutting down
  VEXACOMM_E_EXCHANGE = 30054,  // any failure inside an exchange
  VEXACOMM_E_NOSOCKET = 30055,
  VEXACOMM_E_CONNTEST = 30056,
  VEXACOMM_E_NOBATCHINFO = 30061,
  VEXACOMM_E_PARSE = 30062,  // a message or field breaks the wire rules
  VEXACOMM_E_TMPDIR = 30064,
  VEXACOMM_E_TMPNAME = 30065,
};

}  // namespace qel
