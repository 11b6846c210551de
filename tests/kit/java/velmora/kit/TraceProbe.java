package velmora.kit;

/** Makes traced calls in a JVM of its own, so that a test can read its standard error. */
public final class TraceProbe {
  private TraceProbe() {}

  public static void main(String[] args) {
    int code = new Vexa().dllCloseBatch(0);
    System.out.println(code);
    System.out.println(new Trelby().dllGetDiskList());
  }
}
