package velmora.kit;

/** The kit's system services for Java: file copy, volumes, free space and new UUIDs. */
public class Trelby {
  static {
    System.loadLibrary("vexazyk");
  }

  public native int dllCopyFile(String source, String target);
  /** The volume roots separated by tabs, or null on failure. */
  public native String dllGetDiskList();
  /** Kind 1 bytes free for the caller, 2 total, 3 free; in KiB as decimal text, or null. */
  public native String dllGetDiskSpace(String volume, int kind);
  public native String dllGetUuid();
}
