package velmora.kit;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.Test;

/** The opening and closing traces, read from a child JVM's standard error. */
public class TraceTest {
  private static final class Run {
    List<String> out;
    List<String> err;
  }

  private static Run probe(boolean toStderr) throws Exception {
    String launcher = System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
    ProcessBuilder builder = new ProcessBuilder(launcher,
        "-Djava.library.path=" + System.getProperty("java.library.path"), "-cp",
        System.getProperty("java.class.path"), TraceProbe.class.getName());
    if (toStderr)
      builder.environment().put("VELMORA_KIT_DEBUG_OUTPUT", "stderr");
    else
      builder.environment().remove("VELMORA_KIT_DEBUG_OUTPUT");
    File out = File.createTempFile("probe", ".out");
    File err = File.createTempFile("probe", ".err");
    try {
      Process process = builder.redirectOutput(out).redirectError(err).start();
      if (!process.waitFor(60, TimeUnit.SECONDS)) {
        process.destroyForcibly();
        throw new IllegalStateException("the probe did not end");
      }
      assertEquals(0, process.exitValue());
      Run run = new Run();
      run.out = java.nio.file.Files.readAllLines(out.toPath(), StandardCharsets.UTF_8);
      run.err = java.nio.file.Files.readAllLines(err.toPath(), StandardCharsets.UTF_8);
      return run;
    } finally {
      out.delete();
      err.delete();
    }
  }

  private static List<String> traces(List<String> lines) {
    List<String> result = new ArrayList<>();
    for (String line : lines)
      if (line.startsWith("beg ") || line.startsWith("end ")) result.add(line);
    return result;
  }

  @Test
  public void eachCallIsFramedByItsTwoTraces() throws Exception {
    Run run = probe(true);
    assertEquals(Arrays.asList("10222", "/"), run.out);
    assertEquals(Arrays.asList("beg Java_velmora_kit_Vexa_dllCloseBatch ",
                     "end Java_velmora_kit_Vexa_dllCloseBatch, errorCode=10222 ",
                     "beg Java_velmora_kit_Trelby_dllGetDiskList ",
                     "end Java_velmora_kit_Trelby_dllGetDiskList, errorCode=0 "),
        traces(run.err));
    // The refusal's error text goes out between the traces.
    assertTrue(String.join("\n", run.err), run.err.contains("Errorcode: 10222"));
  }

  @Test
  public void withoutTheEnvironmentNothingIsWritten() throws Exception {
    Run run = probe(false);
    assertEquals(Arrays.asList("10222", "/"), run.out);
    assertEquals(new ArrayList<String>(), run.err);
  }
}
