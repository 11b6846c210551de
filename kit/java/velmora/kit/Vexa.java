package velmora.kit;

/**
 * The kit's advanced edition for Java: one record engine and at most one order-server client per
 * process. Every method answers an error code (0 = success); other results go to the static
 * out-fields, which all threads share. Callers run {@code dllInit} and {@code dllReset} while no
 * other method of this class runs. Handles are numbers of the bindings (0 = none).
 */
public class Vexa {
  static {
    System.loadLibrary("vexazyk");
  }

  public static int m_outHandle;
  public static int m_outInt;
  public static boolean m_outBool;
  public static String m_outString;
  public static int[] m_outIntArray;
  public static int[] m_outHandleList;
  public static String[] m_outStringArray;

  // Options and instance.
  public native int dllSetFixedOptions(String dataPath, String picturePath, String sendPath,
      String receivePath, String protocolPath, String deletePath, String versionPath,
      String serializePath, String host, String service);
  public native int dllSetVariableOptions(int unused, boolean trashMode, String dealerName,
      String dealerNumber, int machineNumber, int machineType, String softwareVersion,
      String operatorName, int reservedBatchNumbers, int reservedImageNumbers);
  public native int dllSetCommunicationTimeouts(int connectionTimeOut, int receiveTimeOut);
  public native int dllInit(boolean withClient);
  public native int dllReset();

  // Records.
  public native int dllCreateBasicBatch();
  public native int dllCreateBasicBatchEvent(int batch, int eventType);
  public native int dllCreateBasicBatchWork(int batch, int workType);
  public native int dllCreateBasicOrder(int batch);
  public native int dllCreateBasicOrderEvent(int order, int eventType);
  public native int dllCreateBasicOrderWork(int order, int workType, int workNumber);
  public native int dllCreateBasicFrame(int order);
  public native int dllCreateBasicFrameWork(int frame, int workType, int workNumber);
  public native int dllDeleteOrder(int order);
  public native int dllReprintOrder(int order);
  public native int dllDeleteEventRecords(int batch, boolean onlyErrorRecords);
  public native int dllDeleteRecord(int record);
  public native int dllCloseBatch(int batch);

  // Attributes and attribute definitions.
  public native int dllSetAttyInt(int record, int attyId, int value, int unused);
  public native int dllSetAttyString(int record, int attyId, String value, int unused);
  public native int dllSetAttyBool(int record, int attyId, boolean value, int unused);
  public native int dllGetAttyInt(int record, int attyId);
  public native int dllGetAttyString(int record, int attyId);
  public native int dllGetAttyBool(int record, int attyId);
  public native int dllDelAtty(int record, int attyId);
  public native int dllGetAttyList(int record);
  public native int dllGetAttyDefinition(int attyId, int item);
  public native int dllAddAttyDefinition(int attyId, int type, String name, int size);
  public native int dllDelAttyDefinition(int attyId);
  public native int dllSetUnicodeBehaviour(boolean on);
  public native int dllUpdateAttyDef(boolean force);

  // Batch files.
  public native int dllReadBatchFile(int batchNumber);
  public native int dllReadAllBatchFiles();
  public native int dllSaveBatchFile(int batch);
  public native int dllSaveBatchFileAs(int batch, String path);
  public native int dllDeleteBatchFile(int batch, boolean deleteImages);

  // Selectors and record information.
  public native boolean dllIsHandleValid(int handle);
  public native int dllCreateSelector();
  public native int dllDeleteSelector(int selector);
  public native int dllSetSelectorInt(int selector, int attyId, int operation, int value);
  public native int dllSetSelectorString(int selector, int attyId, int operation, String value);
  public native int dllSelectRecords(int record, int recordKind, int selector);
  public native int dllGetRecordID(int record);
  public native int dllGetVexaVersion(int record);
  public native int dllGetParent(int record);
  public native int dllGetBatch(int record);

  // Order server.
  public native int dllRequestBatchNumber();
  public native int dllRequestOrderID();
  public native int dllRequestImageID();
  public native int dllSendBatch(int batch, boolean sendImages);
  public native int dllSendImage(String imageReference, boolean deleteAfterSending);
  public native int dllRequestBatchesByWorkType(int workType);
  public native int dllRequestBatch(Integer batchNumber, Integer workType);
  public native int dllRequestBatchByFID(Integer batchNumber, String filmId);
  public native int dllRequestImages(int batch, boolean images, boolean thumbnails);
  public native int dllRequestImage(String imageId);
  public native int dllAddImage(int frame, String fileName, int attyId, int transferMode,
      String imageServerDir);
  public native int dllUnrequestBatch(int batch);
  public native int dllGetLastCommError();
  public native int dllSetEquTypeDescr(String description);

  /** Writes 123, {1, 2, 3} and "halloballo" into the field m_value of the three objects. */
  public native int dllReturnValues(Object first, Object second, Object third);
}
