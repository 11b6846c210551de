package velmora.kit;

/** A Linkwell class without the field m_outHandle, for the bindings' lookup failures. */
public class Linkwell {
  static {
    System.loadLibrary("linkwell");
  }

  public static int[] m_outIntArray;
  public static int m_outInt;

  public native int dllSetPathOptions(String dataPath, String deletePath, String pictPath,
      String protPath, String recvPath, String sendPath, String serializePath, String versionPath);
  public native int dllSetConnectionOptions(String host, String service, int reservedBatchNumbers,
      int reservedImageNumbers);
  public native int dllSetClientOptions(int machineNumber, int machineType, String softwareVersion,
      int operatorNumber, String operatorName, String dealerNumber, String dealerName,
      boolean noTrash);
  public native int dllStartLW();
  public native int dllStopLW();
  public native int dllCreateBatch(int filmSizeWidth, int filmCategory, int photofinishingMode);
  public native int dllGetLocalBatchNumbers(int count);
  public native int dllGetBatchAttyInt(int handle, int attyId);
}
