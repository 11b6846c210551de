package velmora.kit;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;

/** The stand-in order server program as a child process on a folder of its own. */
final class OrderServer implements AutoCloseable {
  private final Process process;
  final Path out;
  final String port;

  OrderServer(Path out, Path versions, String... answers) throws Exception {
    this.out = out;
    Files.createDirectories(out);
    List<String> command = new ArrayList<>(List.of(System.getProperty("velmora.orderserver"), "--out",
        out.toString(), "--versions", versions.toString(), "--lifetime", "300"));
    for (String answer : answers) {
      command.add("--answer");
      command.add(answer);
    }
    process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    BufferedReader reader = new BufferedReader(
        new InputStreamReader(process.getInputStream(), StandardCharsets.US_ASCII));
    CompletableFuture<String> line = CompletableFuture.supplyAsync(() -> {
      try {
        return reader.readLine();
      } catch (IOException e) {
        return null;
      }
    });
    String first;
    try {
      first = line.get(20, TimeUnit.SECONDS);
    } catch (Exception e) {
      first = null;
    }
    if (first == null || first.isEmpty()) {
      process.destroyForcibly();
      throw new IllegalStateException("the order server gave no port");
    }
    port = first.trim();
  }

  String messages() throws IOException {
    Path log = out.resolve("messages.log");
    return Files.exists(log) ? Files.readString(log, StandardCharsets.ISO_8859_1) : "";
  }

  /** Ends the server and tells whether it ended by itself in time. */
  boolean stop() throws Exception {
    if (!process.isAlive()) return process.exitValue() == 0;
    process.getOutputStream().close();
    if (process.waitFor(10, TimeUnit.SECONDS)) return process.exitValue() == 0;
    process.destroyForcibly().waitFor(10, TimeUnit.SECONDS);
    return false;
  }

  @Override
  public void close() {
    try {
      stop();
    } catch (Exception e) {
      process.destroyForcibly();
    }
  }
}
