package velmora.kit;

/**
 * The kit's function interface for Java. Every method answers the function's code (2 when the
 * Java interface fails); outputs go to the static out-fields, also after a failed call. Handles
 * are numbers of the bindings (0 = none); String arguments may be empty for "no value".
 */
public class Linkwell {
  static {
    System.loadLibrary("linkwell");
  }

  public static int m_outHandle;
  public static int[] m_outIntArray;
  public static String m_outString;
  public static int m_outInt;
  /** 1 or 0. */
  public static int m_outBool;

  // Set-up, start and stop.
  public native int dllSetPathOptions(String dataPath, String deletePath, String pictPath,
      String protPath, String recvPath, String sendPath, String serializePath, String versionPath);
  public native int dllSetConnectionOptions(String host, String service, int reservedBatchNumbers,
      int reservedImageNumbers);
  public native int dllSetClientOptions(int machineNumber, int machineType, String softwareVersion,
      int operatorNumber, String operatorName, String dealerNumber, String dealerName,
      boolean noTrash);
  public native int dllStartLW();
  public native int dllStopLW();
  public native int dllCheckConnection(String host, String service, int timeOut);

  // Batches.
  /** Asks for at most 256 numbers. */
  public native int dllRequestBatchNumbers(int workType, int count);
  /** Asks for at most 65536 numbers. */
  public native int dllGetLocalBatchNumbers(int count);
  public native int dllLoadLocalBatch(int batchNumber);
  public native int dllRequestBatchDN(int dealerNumber);
  public native int dllRequestBatchBN(int batchNumber);
  public native int dllRequestBatchOID(int orderIdentification);
  public native int dllRequestBatchWT(int workType);
  public native int dllRequestBatchWTEx(int workType, int paperSurface);
  public native int dllSaveBatch(int batch);
  public native int dllSaveBatchAs(int batch, String path, int format);
  public native int dllSendBatch(int batch);
  public native int dllCreateBatch(int filmSizeWidth, int filmCategory, int photofinishingMode);
  public native int dllDestroyBatch(int batch);
  public native int dllUnrequestBatch(int batch);

  // Images.
  public native int dllGetImage(int image);
  public native int dllGetThumbnail(int image);
  public native int dllAddImage(int batch, String imageFile, String thumbnailFile,
      String imageServerDir, String transferScheme, int inputMedia, boolean deleteSource);
  public native int dllRemoveImage(int batch, boolean deleteFileCopies, int image);
  public native int dllSendImage(int image);

  // Jobs and events.
  public native int dllGetJobList(int batch, int workType);
  public native int dllGetJobImageList(int job);
  public native int dllAddOrderJob(int batch, int workType, int paperSurface, int printWidth,
      int quantity);
  public native int dllAddImageJob(int image, int workType, int paperSurface, int printWidth,
      int quantity);
  public native int dllRemoveJob(int job);
  public native int dllFinishJob(int job);
  public native int dllGetBatchEventList(int batch);
  public native int dllGetOrderEventList(int batch);
  public native int dllAddBatchEvent(int batch, int eventType, String messageCode,
      String messageText);
  public native int dllAddOrderEvent(int batch, int eventType, String messageCode,
      String messageText);

  // Attributes.
  public native int dllGetBatchAttyInt(int handle, int attyId);
  public native int dllGetBatchAttyBool(int handle, int attyId);
  public native int dllGetBatchAttyStr(int handle, int attyId);
  public native int dllSetBatchAttyInt(int handle, int attyId, int value);
  public native int dllSetBatchAttyBool(int handle, int attyId, boolean value);
  public native int dllSetBatchAttyStr(int handle, int attyId, String value);
  public native int dllGetOrderAttyInt(int handle, int attyId);
  public native int dllGetOrderAttyBool(int handle, int attyId);
  public native int dllGetOrderAttyStr(int handle, int attyId);
  public native int dllSetOrderAttyInt(int handle, int attyId, int value);
  public native int dllSetOrderAttyBool(int handle, int attyId, boolean value);
  public native int dllSetOrderAttyStr(int handle, int attyId, String value);
  public native int dllGetImageAttyInt(int handle, int attyId);
  public native int dllGetImageAttyBool(int handle, int attyId);
  public native int dllGetImageAttyStr(int handle, int attyId);
  public native int dllSetImageAttyInt(int handle, int attyId, int value);
  public native int dllSetImageAttyBool(int handle, int attyId, boolean value);
  public native int dllSetImageAttyStr(int handle, int attyId, String value);
  public native int dllGetJobAttyInt(int handle, int attyId);
  public native int dllGetJobAttyBool(int handle, int attyId);
  public native int dllGetJobAttyStr(int handle, int attyId);
  public native int dllSetJobAttyInt(int handle, int attyId, int value);
  public native int dllSetJobAttyBool(int handle, int attyId, boolean value);
  public native int dllSetJobAttyStr(int handle, int attyId, String value);
  public native int dllGetEventAttyInt(int handle, int attyId);
  public native int dllGetEventAttyBool(int handle, int attyId);
  public native int dllGetEventAttyStr(int handle, int attyId);
  public native int dllSetEventAttyInt(int handle, int attyId, int value);
  public native int dllSetEventAttyBool(int handle, int attyId, boolean value);
  public native int dllSetEventAttyStr(int handle, int attyId, String value);
}
