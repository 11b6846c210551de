package velmora.kit;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The system services, which need no instance. */
public class TrelbyTest {
  @Rule public TemporaryFolder temp = new TemporaryFolder();
  private final Trelby trelby = new Trelby();

  @Test
  public void copyFileCopiesTheBytes() throws Exception {
    byte[] bytes = {0, 1, 2, (byte) 0xFF, 'x'};
    Path source = Files.write(temp.getRoot().toPath().resolve("Bild ä.jpg"), bytes);
    Path target = temp.getRoot().toPath().resolve("copy.jpg");
    assertEquals(0, trelby.dllCopyFile(source.toString(), target.toString()));
    assertArrayEquals(bytes, Files.readAllBytes(target));
    assertNotEquals(0, trelby.dllCopyFile(temp.getRoot() + "/missing.jpg", target.toString()));
  }

  @Test
  public void volumesAndTheirSpace() {
    assertEquals("/", trelby.dllGetDiskList());
    for (int kind = 1; kind <= 3; ++kind) {
      String space = trelby.dllGetDiskSpace("/", kind);
      assertNotNull(space);
      assertTrue(space, space.matches("[0-9]+"));
    }
    assertNull(trelby.dllGetDiskSpace(temp.getRoot() + "/missing", 1));
  }

  @Test
  public void everyUuidIsNew() {
    String first = trelby.dllGetUuid();
    String second = trelby.dllGetUuid();
    assertNotNull(first);
    assertEquals(36, first.length());
    assertTrue(first, first.matches("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    assertNotEquals(first, second);
  }
}
