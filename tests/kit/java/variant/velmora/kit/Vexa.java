package velmora.kit;

/** A Vexa class without the field m_outHandle, for the bindings' lookup failures. */
public class Vexa {
  static {
    System.loadLibrary("vexazyk");
  }

  public static int m_outInt;
  public static boolean m_outBool;
  public static String m_outString;

  public native int dllSetFixedOptions(String dataPath, String picturePath, String sendPath,
      String receivePath, String protocolPath, String deletePath, String versionPath,
      String serializePath, String host, String service);
  public native int dllSetVariableOptions(int unused, boolean trashMode, String dealerName,
      String dealerNumber, int machineNumber, int machineType, String softwareVersion,
      String operatorName, int reservedBatchNumbers, int reservedImageNumbers);
  public native int dllSetCommunicationTimeouts(int connectionTimeOut, int receiveTimeOut);
  public native int dllInit(boolean withClient);
  public native int dllReset();
  public native int dllCreateBasicBatch();
  public native boolean dllIsHandleValid(int handle);
  public native int dllGetRecordID(int record);
}
