package velmora.kit;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Comparator;
import java.util.stream.Stream;

/** A fresh kit folder tree with the shipped definition files, removed by close(). */
final class KitFolders implements AutoCloseable {
  static final String[] SHIPPED = {"atty_4_05.txt", "atty_4_2.txt", "attybits_4_05.txt",
      "attybits_4_2.txt", "completion_4_05.txt", "completion_4_2.txt", "content_4_05.txt",
      "content_4_2.txt", "RefuseAtty.ini"};
  private static final String[] NAMES = {"Data", "Delete", "Pict", "Prot", "Recv", "Send",
      "Serialize", "Version", "Source", "Server"};

  final Path root;

  KitFolders() throws IOException {
    root = Files.createTempDirectory("velmora-kit-java");
    for (String name : NAMES) Files.createDirectories(root.resolve(name));
    Path shipped = Paths.get(System.getProperty("velmora.kitfiles"));
    for (String name : SHIPPED) Files.copy(shipped.resolve(name), dir("Version").resolve(name));
  }

  /** Leaves only the 4.2 definitions, so new batches are of record version 4.2. */
  KitFolders only42() throws IOException {
    for (String name : SHIPPED)
      if (name.contains("_4_05")) Files.delete(dir("Version").resolve(name));
    return this;
  }

  /** Adds a definition line (tab-separated columns) to the 4.2 attribute definitions. */
  void addDefinition(String line) throws IOException {
    Files.writeString(dir("Version").resolve("atty_4_2.txt"), line + "\n", StandardOpenOption.APPEND);
  }

  Path dir(String name) {
    return root.resolve(name);
  }

  String path(String name) {
    return dir(name).toString();
  }

  /** A picture file of the given bytes outside the kit's folders. */
  String source(String name, byte[] bytes) throws IOException {
    return Files.write(dir("Source").resolve(name), bytes).toString();
  }

  /** Sets the bindings' options on this tree and the given order-server port. */
  void configure(Vexa vexa, String port) {
    int code = vexa.dllSetFixedOptions(path("Data"), path("Pict"), path("Send"), path("Recv"),
        path("Prot"), path("Delete"), path("Version"), path("Serialize"), "127.0.0.1", port);
    if (code != 0) throw new IllegalStateException("dllSetFixedOptions " + code);
    code = vexa.dllSetVariableOptions(0, false, "Lab", "4711", 5, 3, "7.1", "Ann", 2, 2);
    if (code != 0) throw new IllegalStateException("dllSetVariableOptions " + code);
    code = vexa.dllSetCommunicationTimeouts(5, 10);
    if (code != 0) throw new IllegalStateException("dllSetCommunicationTimeouts " + code);
  }

  void configure(Linkwell lw, String port) {
    int code = lw.dllSetPathOptions(path("Data"), path("Delete"), path("Pict"), path("Prot"),
        path("Recv"), path("Send"), path("Serialize"), path("Version"));
    if (code != 0) throw new IllegalStateException("dllSetPathOptions " + code);
    code = lw.dllSetConnectionOptions("127.0.0.1", port, 10, 10);
    if (code != 0) throw new IllegalStateException("dllSetConnectionOptions " + code);
    code = lw.dllSetClientOptions(5, 3, "7.1", 9, "Ann", "4711", "Lab", true);
    if (code != 0) throw new IllegalStateException("dllSetClientOptions " + code);
  }

  @Override
  public void close() throws IOException {
    try (Stream<Path> all = Files.walk(root)) {
      all.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    }
  }
}
